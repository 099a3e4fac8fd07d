// Records of the signaling server and the checks applied to what it sends.

import { isRecord, type Fields } from "./protocol/fields";

export interface PeerInfo {
  peerId: string;
  fingerprint: string;
  displayName: string;
}

export interface GeoPoint {
  lat: number;
  lng: number;
}

export interface TopologyServer {
  url: string;
  peerCount: number;
  geo: GeoPoint | null;
  version?: string;
}

export interface TopologyPeer {
  peerId: string;
  displayName: string;
  fingerprint: string;
  serverUrl: string;
  geo: GeoPoint | null;
}

export interface NetworkTopology {
  servers: TopologyServer[];
  peers: TopologyPeer[];
}

export type SignalPayload =
  | { type: "offer" | "answer"; sdp: string }
  | { type: "ice-candidate"; candidate: string; sdpMid: string | null; sdpMLineIndex: number | null };

/** Whatever the WebRTC configuration accepts as one ICE server; passed through untouched. */
export type IceServerDescription = RTCIceServer;

/** Bounds the work and memory one server message can cost. */
export const MAX_LIST_ENTRIES = 5000;

export function isGeoPoint(value: unknown): value is GeoPoint {
  return isRecord(value) && typeof value.lat === "number" && typeof value.lng === "number";
}

/** `geo` must be present: null or a GeoPoint. */
function hasGeoField(value: Fields): boolean {
  return "geo" in value && (value.geo === null || isGeoPoint(value.geo));
}

/** Copies only the known fields, so nothing unexpected from the server travels further. */
export function readPeerInfo(value: unknown): PeerInfo | null {
  if (!isRecord(value)) return null;
  const { peerId, fingerprint, displayName } = value;
  if (typeof peerId !== "string" || typeof fingerprint !== "string" || typeof displayName !== "string") {
    return null;
  }
  return { peerId, fingerprint, displayName };
}

function readTopologyServer(value: unknown): TopologyServer | null {
  if (!isRecord(value) || !hasGeoField(value)) return null;
  const { url, peerCount, version } = value;
  if (typeof url !== "string" || typeof peerCount !== "number") return null;
  if (version !== undefined && typeof version !== "string") return null;
  const server: TopologyServer = { url, peerCount, geo: value.geo as GeoPoint | null };
  if (version !== undefined) server.version = version;
  return server;
}

function readTopologyPeer(value: unknown): TopologyPeer | null {
  if (!isRecord(value) || !hasGeoField(value)) return null;
  const { peerId, displayName, fingerprint, serverUrl } = value;
  if (
    typeof peerId !== "string" ||
    typeof displayName !== "string" ||
    typeof fingerprint !== "string" ||
    typeof serverUrl !== "string"
  ) {
    return null;
  }
  return { peerId, displayName, fingerprint, serverUrl, geo: value.geo as GeoPoint | null };
}

/** Reads every entry of a bounded list, or gives null when the list or any entry is bad. */
export function readList<T>(value: unknown, readEntry: (entry: unknown) => T | null): T[] | null {
  if (!Array.isArray(value) || value.length > MAX_LIST_ENTRIES) return null;
  const result: T[] = [];
  for (const entry of value) {
    const read = readEntry(entry);
    if (read === null) return null;
    result.push(read);
  }
  return result;
}

export function readTopology(value: unknown): NetworkTopology | null {
  if (!isRecord(value)) return null;
  const servers = readList(value.servers, readTopologyServer);
  const peers = readList(value.peers, readTopologyPeer);
  return servers && peers ? { servers, peers } : null;
}

export function readSignalPayload(value: unknown): SignalPayload | null {
  if (!isRecord(value)) return null;
  if (value.type === "offer" || value.type === "answer") {
    return typeof value.sdp === "string" ? { type: value.type, sdp: value.sdp } : null;
  }
  if (value.type !== "ice-candidate" || typeof value.candidate !== "string") return null;
  // Both fields must be present; null is allowed, absence is not.
  if (!("sdpMid" in value) || !("sdpMLineIndex" in value)) return null;
  const { sdpMid, sdpMLineIndex } = value;
  if (sdpMid !== null && typeof sdpMid !== "string") return null;
  if (sdpMLineIndex !== null && !Number.isInteger(sdpMLineIndex)) return null;
  return {
    type: "ice-candidate",
    candidate: value.candidate,
    sdpMid,
    sdpMLineIndex: sdpMLineIndex as number | null,
  };
}
