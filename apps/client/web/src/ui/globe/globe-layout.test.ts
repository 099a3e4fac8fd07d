import { describe, expect, it } from "vitest";
import type { NetworkTopology } from "../../network/signaling-types";
import { globeArcs, globeMarkers, localPosition, spreadPosition } from "./globe-layout";

const HOME = { lat: 50, lng: 8 };
const offset = (lowByte: number) => (lowByte / 255 - 0.5) * 0.5;

describe("spreadPosition", () => {
  // The hash is Java's String.hashCode; known values check the 32-bit wrap and the byte split.
  it.each([
    ["a", 97, 0],
    ["hello", 0xd2, 0x18], // 99162322 = 0x05E918D2
    ["polygenelubricants", 0, 0], // hashes to -2^31
  ])("moves %s by its hash bytes", (peerId, latByte, lngByte) => {
    const spread = spreadPosition(peerId, HOME);
    expect(spread.lat).toBeCloseTo(HOME.lat + offset(latByte), 12);
    expect(spread.lng).toBeCloseTo(HOME.lng + offset(lngByte), 12);
  });

  it("keeps one peer in one place and two peers of one place apart", () => {
    const [a, b] = ["a".repeat(64), "b".repeat(64)];
    expect(spreadPosition(a, HOME)).toEqual(spreadPosition(a, HOME));
    expect(spreadPosition(a, HOME)).not.toEqual(spreadPosition(b, HOME));
    for (const spread of [spreadPosition(a, HOME), spreadPosition(b, HOME)]) {
      expect(Math.abs(spread.lat - HOME.lat)).toBeLessThanOrEqual(0.25);
      expect(Math.abs(spread.lng - HOME.lng)).toBeLessThanOrEqual(0.25);
    }
  });
});

const MAP: NetworkTopology = {
  servers: [
    { url: "wss://eu.example", peerCount: 2, geo: { lat: 50.1, lng: 8.7 }, version: "1.0" },
    { url: "wss://us.example:8443", peerCount: 1, geo: { lat: 40.7, lng: -74 } },
    { url: "wss://nowhere.example", peerCount: 1, geo: null },
    { url: "wss://broken.example", peerCount: 0, geo: { lat: 400, lng: 0 } },
  ],
  peers: [
    { peerId: "me", displayName: "Me", fingerprint: "aa11", serverUrl: "wss://eu.example", geo: HOME },
    { peerId: "bob", displayName: "Bob", fingerprint: "bb22", serverUrl: "wss://eu.example", geo: null },
    { peerId: "cy", displayName: "Cy", fingerprint: "cc33", serverUrl: "wss://nowhere.example", geo: { lat: 1, lng: 2 } },
    { peerId: "dee", displayName: "Dee", fingerprint: "dd44", serverUrl: "wss://us.example:8443", geo: { lat: 40, lng: -73 } },
  ],
};

describe("globe markers and arcs", () => {
  it("draws located servers and peers only, labelled, with the local user marked", () => {
    expect(globeMarkers(MAP, "me").map((m) => [m.kind, m.label, m.kind === "peer" && m.self])).toEqual([
      ["server", "eu.example (2 peers)", false],
      ["server", "us.example:8443 (1 peers)", false],
      ["peer", "Me (aa11)", true],
      ["peer", "Cy (cc33)", false],
      ["peer", "Dee (dd44)", false],
    ]);
    const me = globeMarkers(MAP, "me").find((m) => m.kind === "peer" && m.peerId === "me");
    expect(me).toMatchObject(spreadPosition("me", HOME));
  });

  it("links each located peer to its located server and every pair of located servers", () => {
    const arcs = globeArcs(MAP);
    expect(arcs.map((a) => a.kind)).toEqual(["peer", "peer", "server"]);
    expect(arcs[0]).toMatchObject({ startLat: spreadPosition("me", HOME).lat, endLat: 50.1, endLng: 8.7 });
    expect(arcs[2]).toEqual({ kind: "server", startLat: 50.1, startLng: 8.7, endLat: 40.7, endLng: -74 });
  });

  it("puts the camera's target on the local peer, else on its server, else nowhere", () => {
    expect(localPosition(MAP, "me")).toEqual(spreadPosition("me", HOME));
    expect(localPosition(MAP, "bob")).toEqual({ lat: 50.1, lng: 8.7 });
    expect(localPosition(MAP, "stranger")).toBeNull();
    expect(localPosition({ ...MAP, servers: [] }, "bob")).toBeNull();
  });
});
