import type { GeoPoint, NetworkTopology } from "../../network/signaling-types";

export interface ServerMarker {
  kind: "server";
  url: string;
  lat: number;
  lng: number;
  label: string;
}

export interface PeerMarker {
  kind: "peer";
  peerId: string;
  lat: number;
  lng: number;
  label: string;
  self: boolean;
}

export type GlobeMarker = ServerMarker | PeerMarker;

export interface GlobeArc {
  kind: "peer" | "server";
  startLat: number;
  startLng: number;
  endLat: number;
  endLng: number;
}

/** How far apart peers of one place are pushed, in degrees (the full width of the spread). */
const SPREAD_DEGREES = 0.5;

/** The map comes from a server: a position outside the earth counts as no position. */
function located(geo: GeoPoint | null): GeoPoint | null {
  if (!geo || !(Math.abs(geo.lat) <= 90 && Math.abs(geo.lng) <= 180)) return null;
  return geo;
}

const withoutScheme = (url: string) => url.replace(/^wss?:\/\//, "");

/** The same small offset for a peer every time, so that peers in one place do not hide one another. */
export function spreadPosition(peerId: string, geo: GeoPoint): GeoPoint {
  let h = 0;
  for (let i = 0; i < peerId.length; i++) h = (Math.imul(31, h) + peerId.charCodeAt(i)) | 0;
  return {
    lat: geo.lat + ((h & 255) / 255 - 0.5) * SPREAD_DEGREES,
    lng: geo.lng + (((h >> 8) & 255) / 255 - 0.5) * SPREAD_DEGREES,
  };
}

/** Servers and peers that have a location; peers at their spread position. */
export function globeMarkers(topology: NetworkTopology, localPeerId: string): GlobeMarker[] {
  const markers: GlobeMarker[] = [];
  for (const server of topology.servers) {
    const geo = located(server.geo);
    if (!geo) continue;
    const label = `${withoutScheme(server.url)} (${server.peerCount} peers)`;
    markers.push({ kind: "server", url: server.url, lat: geo.lat, lng: geo.lng, label });
  }
  for (const peer of topology.peers) {
    const geo = located(peer.geo);
    if (!geo) continue;
    const spread = spreadPosition(peer.peerId, geo);
    const label = `${peer.displayName} (${peer.fingerprint})`;
    markers.push({ kind: "peer", peerId: peer.peerId, ...spread, label, self: peer.peerId === localPeerId });
  }
  return markers;
}

/** Each located peer to its located server, and every pair of located servers. */
export function globeArcs(topology: NetworkTopology): GlobeArc[] {
  const servers = new Map<string, GeoPoint>();
  for (const server of topology.servers) {
    const geo = located(server.geo);
    if (geo) servers.set(server.url, geo);
  }
  const arcs: GlobeArc[] = [];
  for (const peer of topology.peers) {
    const geo = located(peer.geo);
    const server = servers.get(peer.serverUrl);
    if (!geo || !server) continue;
    const from = spreadPosition(peer.peerId, geo);
    arcs.push({ kind: "peer", startLat: from.lat, startLng: from.lng, endLat: server.lat, endLng: server.lng });
  }
  const placed = [...servers.values()];
  for (let i = 0; i < placed.length; i++) {
    for (let j = i + 1; j < placed.length; j++) {
      const [a, b] = [placed[i]!, placed[j]!];
      arcs.push({ kind: "server", startLat: a.lat, startLng: a.lng, endLat: b.lat, endLng: b.lng });
    }
  }
  return arcs;
}

/** Where the camera goes: the local peer's spread position, else its server's location. */
export function localPosition(topology: NetworkTopology, localPeerId: string): GeoPoint | null {
  const self = topology.peers.find((peer) => peer.peerId === localPeerId);
  if (!self) return null;
  const own = located(self.geo);
  if (own) return spreadPosition(self.peerId, own);
  return located(topology.servers.find((server) => server.url === self.serverUrl)?.geo ?? null);
}
