// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setServerUrlOverride } from "./server-config";
import {
  HEARTBEAT_TIMEOUT_MS,
  reconnectDelay,
  SignalingClient,
  type SignalingHandlers,
  type SignalingSocket,
} from "./signaling-client";

class FakeSocket implements SignalingSocket {
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  onopen: ((event: Event) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  closeCalls = 0;

  constructor(readonly url: string) {}

  send(data: string): void {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  close(): void {
    this.closeCalls += 1;
    this.drop();
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.(new Event("open"));
  }
  drop(): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({} as CloseEvent);
  }
  receive(message: unknown): void {
    const data = typeof message === "string" ? message : JSON.stringify(message);
    this.onmessage?.({ data } as MessageEvent);
  }
  types(): unknown[] {
    return this.sent.map((m) => m.type);
  }
}

const PEER = "a".repeat(64);
const DEFAULT = "wss://s0.example.net";
const OTHERS = ["wss://s1.example.net", "wss://s2.example.net", "wss://s3.example.net"];

let sockets: FakeSocket[];
let warn: ReturnType<typeof vi.spyOn>;
let info: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

function makeClient(handlers: SignalingHandlers = {}, geo: { lat: number; lng: number } | null = null, random = () => 0) {
  return new SignalingClient(
    PEER,
    "Alice",
    handlers,
    geo,
    (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    random,
  );
}
const last = () => sockets[sockets.length - 1] as FakeSocket;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  setServerUrlOverride(DEFAULT);
  sockets = [];
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  info = vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setServerUrlOverride(null);
});

describe("connecting and registering", () => {
  it("registers first on open and reports the server", () => {
    const onConnected = vi.fn();
    const client = makeClient({ onConnected });
    client.connect();
    expect(last().url).toBe(DEFAULT);
    expect(info).toHaveBeenCalledWith("[discovery]", `connecting to ${DEFAULT}`);
    last().open();
    const [register] = last().sent;
    expect(register).toEqual({
      type: "register",
      peerId: PEER,
      displayName: "Alice",
      deviceId: localStorage.getItem("quorvale:device-id"),
    });
    expect(onConnected).toHaveBeenCalledWith(DEFAULT);
  });

  it("carries geo in register only when known at open; a later position goes out as geo-update", () => {
    const withGeo = makeClient({}, { lat: 1.5, lng: -2 });
    withGeo.connect();
    last().open();
    expect(last().sent[0]).toMatchObject({ type: "register", geo: { lat: 1.5, lng: -2 } });

    const client = makeClient();
    client.updateGeo({ lat: 3, lng: 4 }); // stored while closed, nothing sent
    client.connect();
    const socket = last();
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sent[0]).toMatchObject({ geo: { lat: 3, lng: 4 } });
    client.updateGeo({ lat: 5, lng: 6 });
    expect(socket.sent[1]).toEqual({ type: "geo-update", geo: { lat: 5, lng: 6 } });
    client.updateGeo(null);
    expect(socket.sent).toHaveLength(2);
  });

  it("registers a new name again on a fresh socket to the same server, letting the old one go once welcomed", () => {
    localStorage.setItem("quorvale:known-servers", JSON.stringify(OTHERS));
    localStorage.setItem("quorvale:preferred-server", OTHERS[1] as string);
    const onDisconnected = vi.fn();
    const onSignal = vi.fn();
    const client = makeClient({ onDisconnected, onSignal });
    client.updateDisplayName("Alicia"); // before any socket: only remembered
    expect(sockets).toHaveLength(0);
    client.connect();
    const old = last();
    client.updateDisplayName("Alice B"); // still opening: its register carries the name
    expect(sockets).toHaveLength(1);
    old.open();
    expect(old.sent[0]).toMatchObject({ type: "register", displayName: "Alice B" });

    client.updateDisplayName("Alice B"); // unchanged: nothing happens
    client.updateDisplayName("Ally");
    expect(sockets).toHaveLength(2);
    const fresh = last();
    expect(fresh.url).toBe(OTHERS[1]);
    fresh.open();
    expect(fresh.sent[0]).toMatchObject({ type: "register", displayName: "Ally", deviceId: old.sent[0]?.deviceId });
    // Until the new registration is welcomed the old socket still delivers relayed signals.
    old.receive({ type: "signal", fromPeerId: "b".repeat(64), payload: { type: "ice-candidate", candidate: "c", sdpMid: null, sdpMLineIndex: null } });
    expect(onSignal).toHaveBeenCalledTimes(1);
    expect(old.closeCalls).toBe(0);
    fresh.receive({ type: "peer-list", peers: [] });
    expect(old.closeCalls).toBe(1);
    expect(onDisconnected).not.toHaveBeenCalled();
    expect(client.isOpen).toBe(true);
  });

  it("uses the preferred server only when it is known", () => {
    localStorage.setItem("quorvale:known-servers", JSON.stringify(OTHERS));
    localStorage.setItem("quorvale:preferred-server", OTHERS[1] as string);
    makeClient().connect();
    expect(last().url).toBe(OTHERS[1]);

    localStorage.setItem("quorvale:preferred-server", "wss://unknown.example.net");
    makeClient().connect();
    expect(last().url).toBe(DEFAULT);
    expect(localStorage.getItem("quorvale:preferred-server")).toBe("wss://unknown.example.net");
  });
});

describe("reconnecting", () => {
  it("walks the known servers in the documented order with growing delays", () => {
    localStorage.setItem("quorvale:known-servers", JSON.stringify(OTHERS));
    const onReconnecting = vi.fn();
    const onDisconnected = vi.fn();
    const client = makeClient({ onReconnecting, onDisconnected });
    client.connect();
    const all = [DEFAULT, ...OTHERS];
    const expectedPositions = [0, 1, 3, 2, 2, 3, 1, 0];
    const expectedBase = [1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000];
    expectedPositions.forEach((position, i) => {
      const attempt = i + 1;
      const before = sockets.length;
      last().drop(); // never opened
      expect(info).toHaveBeenCalledWith("[discovery]", `will try ${all[position]} (attempt #${attempt})`);
      expect(onReconnecting).toHaveBeenLastCalledWith(attempt);
      vi.advanceTimersByTime((expectedBase[i] as number) - 1);
      expect(sockets).toHaveLength(before);
      vi.advanceTimersByTime(1);
      expect(last().url).toBe(all[position]);
    });
    expect(onDisconnected).toHaveBeenCalledTimes(8);
  });

  it.each([
    [1, 1000],
    [2, 2000],
    [3, 4000],
    [4, 8000],
    [5, 16000],
    [6, 30000],
    [7, 30000],
    [40, 30000],
  ])("attempt %i waits %i ms plus 0 to 499 ms", (attempt, base) => {
    expect(reconnectDelay(attempt, () => 0)).toBe(base);
    expect(reconnectDelay(attempt, () => 0.999999)).toBe(base + 499);
  });

  it("starts again at attempt 1 on the same server after a successful open", () => {
    localStorage.setItem("quorvale:known-servers", JSON.stringify(OTHERS));
    const onReconnecting = vi.fn();
    const client = makeClient({ onReconnecting });
    client.connect();
    last().drop();
    vi.advanceTimersByTime(1000);
    last().drop();
    vi.advanceTimersByTime(2000);
    expect(last().url).toBe(OTHERS[0]);
    last().open();
    last().drop();
    expect(onReconnecting).toHaveBeenLastCalledWith(1);
    vi.advanceTimersByTime(1000);
    expect(last().url).toBe(OTHERS[0]);
  });

  it("does not reconnect after disconnect, but still reports the disconnection", () => {
    const onDisconnected = vi.fn();
    const client = makeClient({ onDisconnected });
    client.connect();
    last().open();
    client.disconnect();
    expect(onDisconnected).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(120_000);
    expect(sockets).toHaveLength(1);
  });

  it("treats a URL the browser refuses like a connection that closed at once", () => {
    const onReconnecting = vi.fn();
    const client = new SignalingClient(PEER, "Alice", { onReconnecting }, null, (url) => {
      if (url.includes(" ")) throw new SyntaxError("The URL is invalid");
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    });
    client.connectToServer("ws://bad host");
    expect(warn).toHaveBeenCalledWith("[discovery]", "failed to open signaling socket:", expect.any(SyntaxError));
    expect(onReconnecting).toHaveBeenCalledWith(1);
    vi.advanceTimersByTime(1499);
    expect(last().url).toBe(DEFAULT);
  });

  it("switches server without a disconnection report and walks on from the new server", () => {
    localStorage.setItem("quorvale:known-servers", JSON.stringify(OTHERS));
    const onDisconnected = vi.fn();
    const client = makeClient({ onDisconnected });
    client.connect();
    const old = last();
    old.open();
    client.connectToServer("wss://s2.example.net/");
    expect(old.closeCalls).toBe(1);
    expect(onDisconnected).not.toHaveBeenCalled();
    expect(last().url).toBe("wss://s2.example.net/"); // used unchanged
    last().open();
    last().drop();
    vi.advanceTimersByTime(1000);
    // "wss://s2.example.net/" is not in the canonical list, so the walk restarts from position 0.
    expect(last().url).toBe(DEFAULT);
  });
});

describe("heartbeat", () => {
  it("drops a server that sends no pings, however chatty, after 40000 ms", () => {
    const onDisconnected = vi.fn();
    const client = makeClient({ onDisconnected });
    client.connect();
    last().open();
    for (let t = 0; t < 4; t += 1) {
      vi.advanceTimersByTime(10_000 - 1);
      if (t < 3) last().receive({ type: "peer-list", peers: [] });
    }
    expect(onDisconnected).not.toHaveBeenCalled();
    vi.advanceTimersByTime(4);
    expect(warn).toHaveBeenCalledWith("[discovery]", "heartbeat timeout, closing");
    expect(onDisconnected).toHaveBeenCalledTimes(1);
    expect(sockets[0]?.closeCalls).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(sockets).toHaveLength(2);
  });

  it("answers every ping with pong and stays up while pings keep coming", () => {
    const onDisconnected = vi.fn();
    const client = makeClient({ onDisconnected });
    client.connect();
    last().open();
    for (let i = 0; i < 5; i += 1) {
      vi.advanceTimersByTime(HEARTBEAT_TIMEOUT_MS - 1);
      last().receive({ type: "ping" });
    }
    expect(onDisconnected).not.toHaveBeenCalled();
    expect(last().types().filter((t) => t === "pong")).toHaveLength(5);
  });

  it("gives up on a socket that never opens", () => {
    const onReconnecting = vi.fn();
    makeClient({ onReconnecting }).connect();
    vi.advanceTimersByTime(HEARTBEAT_TIMEOUT_MS);
    expect(onReconnecting).toHaveBeenCalledWith(1);
  });
});

describe("server messages", () => {
  const peer = { peerId: "b".repeat(64), fingerprint: "bbbbbb", displayName: "Bob" };
  const geoServer = { url: "wss://x.example.net", peerCount: 2, geo: { lat: 1, lng: 2 }, version: "1.0" };
  const mapPeer = { peerId: "c".repeat(64), displayName: "C", fingerprint: "cc", serverUrl: "wss://x", geo: null };
  const candidate = { type: "ice-candidate", candidate: "candidate:1", sdpMid: null, sdpMLineIndex: 0 };

  it.each([
    ["peer-list", { type: "peer-list", peers: [peer] }, "onPeerList", [[peer]]],
    ["peer-joined", { type: "peer-joined", peer: { ...peer, extra: 1 } }, "onPeerJoined", [peer]],
    ["peer-left", { type: "peer-left", peerId: peer.peerId }, "onPeerLeft", [peer.peerId]],
    ["offer", { type: "signal", fromPeerId: "p", payload: { type: "offer", sdp: "v=0" } }, "onSignal", ["p", { type: "offer", sdp: "v=0" }]],
    ["candidate", { type: "signal", fromPeerId: "p", payload: candidate }, "onSignal", ["p", candidate]],
    ["challenge", { type: "challenge", nonce: "abcd" }, "onChallenge", ["abcd"]],
    ["network-map", { type: "network-map", topology: { servers: [geoServer], peers: [mapPeer] } }, "onNetworkMap", [{ servers: [geoServer], peers: [mapPeer] }]],
    ["ice-servers", { type: "ice-servers", servers: [{ urls: "stun:127.0.0.1:3478" }] }, "onIceServers", [[{ urls: "stun:127.0.0.1:3478" }]]],
  ])("hands a valid %s to its callback", (_label, message, callback, args) => {
    const handler = vi.fn();
    const client = makeClient({ [callback]: handler });
    client.connect();
    last().open();
    last().receive(message);
    expect(handler).toHaveBeenCalledWith(...args);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    // 5001 entries are refused whole before any entry is looked at.
    ["peer-list of 5001", { type: "peer-list", peers: Array(5001).fill(0) }, "invalid peer-list payload"],
    ["peer-list not a list", { type: "peer-list", peers: {} }, "invalid peer-list payload"],
    ["peer-list with a bad name", { type: "peer-list", peers: [peer, { ...peer, displayName: 7 }] }, "invalid peer-list entries"],
    ["peer-joined without fingerprint", { type: "peer-joined", peer: { peerId: "x", displayName: "X" } }, "invalid peer-joined payload"],
    ["peer-left with a number", { type: "peer-left", peerId: 5 }, "invalid peer-left payload"],
    ["candidate without sdpMid", { type: "signal", fromPeerId: "p", payload: { type: "ice-candidate", candidate: "c", sdpMLineIndex: 0 } }, "invalid signal payload"],
    ["signal of unknown kind", { type: "signal", fromPeerId: "p", payload: { type: "bye" } }, "invalid signal payload"],
    ["signal without sender", { type: "signal", payload: { type: "answer", sdp: "" } }, "invalid signal payload"],
    ["challenge without nonce", { type: "challenge" }, "invalid challenge payload"],
    ["map with a geo-less server", { type: "network-map", topology: { servers: [{ url: "u", peerCount: 1 }], peers: [] } }, "invalid network-map payload"],
    ["map with a bad point", { type: "network-map", topology: { servers: [], peers: [{ ...mapPeer, geo: { lat: "1", lng: 2 } }] } }, "invalid network-map payload"],
    ["oversized frame", "x".repeat(65_537), "rejected oversized signaling message"],
  ])("drops a %s with its warning and keeps the connection", (_label, message, warning) => {
    const handlers = {
      onPeerList: vi.fn(),
      onPeerJoined: vi.fn(),
      onPeerLeft: vi.fn(),
      onSignal: vi.fn(),
      onChallenge: vi.fn(),
      onNetworkMap: vi.fn(),
      onDisconnected: vi.fn(),
    };
    const client = makeClient(handlers);
    client.connect();
    last().open();
    last().receive(message);
    expect(warn).toHaveBeenCalledWith("[discovery]", warning);
    for (const handler of Object.values(handlers)) expect(handler).not.toHaveBeenCalled();
    expect(last().readyState).toBe(1);
  });

  it("logs unparseable frames and server errors at error level, and ignores unknown types and bad ICE lists silently", () => {
    const onIceServers = vi.fn();
    const client = makeClient({ onIceServers });
    client.connect();
    last().open();
    last().receive("{not json");
    expect(error).toHaveBeenCalledWith("[discovery]", "failed to parse server message:", expect.any(SyntaxError));
    last().receive({ type: "error", message: "signature rejected" });
    expect(error).toHaveBeenCalledWith("[discovery]", "signature rejected");
    last().receive({ type: "ice-servers", servers: "stun:x" });
    last().receive({ type: "mystery" });
    expect(onIceServers).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });

  it("keeps only ICE server entries a peer connection accepts", () => {
    const onIceServers = vi.fn();
    const client = makeClient({ onIceServers });
    client.connect();
    last().open();
    last().receive({
      type: "ice-servers",
      servers: [
        { urls: ["stun:a:3478", "stun:b:3478"] },
        { urls: "turn:relay:3478", username: "u", credential: "c" },
        { urls: "turn:relay:3478" },
        { urls: "http://nope" },
        { urls: [] },
        "stun:bare",
      ],
    });
    expect(onIceServers).toHaveBeenCalledWith([
      { urls: ["stun:a:3478", "stun:b:3478"] },
      { urls: "turn:relay:3478", username: "u", credential: "c" },
    ]);
  });
});

describe("sending", () => {
  it("drops messages while not open and oversized ones with a warning", () => {
    const client = makeClient();
    client.sendSignal("b", { type: "offer", sdp: "v=0" });
    client.connect();
    client.sendSignal("b", { type: "offer", sdp: "v=0" });
    const socket = last();
    socket.open();
    client.sendSignal("b", { type: "offer", sdp: "x".repeat(70_000) });
    expect(warn).toHaveBeenCalledWith("[discovery]", "outgoing signaling message too large, dropping");
    client.sendSignal("b", { type: "answer", sdp: "v=0" });
    expect(socket.sent.slice(1)).toEqual([{ type: "signal", targetPeerId: "b", payload: { type: "answer", sdp: "v=0" } }]);
  });

  it("sends a challenge response only for the challenge of the current socket", () => {
    const client = makeClient();
    client.connect();
    last().open();
    last().receive({ type: "challenge", nonce: "aa" });
    client.sendChallengeResponse("sig-aa", "aa");
    expect(last().sent[1]).toEqual({ type: "challenge-response", signature: "sig-aa" });

    last().receive({ type: "challenge", nonce: "bb" });
    last().drop();
    vi.advanceTimersByTime(1000);
    last().open();
    client.sendChallengeResponse("sig-bb", "bb"); // signed for the previous socket
    expect(last().types()).toEqual(["register"]);
  });
});
