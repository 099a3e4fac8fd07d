import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { metrics } from "../diagnostics/metrics";
import type { EngineLink } from "./engine-link";
import type { FeatureRegistry } from "./feature-registry";
import { NetworkLayer } from "./network-layer";
import type { PeerChannel } from "./peer-channel";
import type { PeerLinkHandlers, SendSignal } from "./peer-link";
import { setServerUrlOverride } from "./server-config";
import type { PeerInfo, SignalPayload } from "./signaling-types";
import { FakeSignaling } from "./test-signaling";

class FakeLink implements EngineLink {
  isOpen = false;
  isAlive = true;
  offers = 0;
  signals: SignalPayload[] = [];
  sent: Record<string, unknown>[] = [];
  closed = false;
  constructor(
    readonly remotePeerId: string,
    readonly sendSignal: SendSignal,
    readonly handlers: PeerLinkHandlers,
  ) {}
  async createOffer(): Promise<void> {
    this.offers += 1;
  }
  async handleSignal(payload: SignalPayload): Promise<void> {
    this.signals.push(payload);
  }
  send(text: string): "sent" {
    this.sent.push(JSON.parse(text) as Record<string, unknown>);
    return "sent";
  }
  async waitForDrain(): Promise<void> {}
  close(): void {
    this.closed = true;
    this.isAlive = false;
  }
  async open(): Promise<void> {
    this.isOpen = true;
    await this.handlers.onOpen?.();
  }
  drop(reason: "ice-timeout" | null = null): void {
    this.isOpen = false;
    this.isAlive = false;
    this.handlers.onClose?.(reason);
  }
}

const id = (c: string) => c.repeat(64);
const info = (peerId: string): PeerInfo => ({ peerId, fingerprint: peerId.slice(-6), displayName: `n-${peerId[0]}` });
const flush = () => vi.advanceTimersByTimeAsync(0);
const contacts = (ids: string[]) => ({ isAcceptedContact: (p: string) => ids.includes(p), acceptedContactIds: () => ids });

let links: FakeLink[];
let signaling: FakeSignaling;

function makeLayer(
  local: string,
  install: (features: FeatureRegistry) => void = () => {},
  sign = async (hex: string) => `sig(${hex})`,
  signChallenge = async (hex: string) => `challenge-sig(${hex})`,
) {
  const layer = new NetworkLayer<FakeLink>({
    identity: { public_key: local, display_name: "Me", fingerprint: local.slice(-6) },
    localX25519PublicKey: id("9"),
    sign,
    signChallenge,
    createLink: (peerId, sendSignal, handlers) => {
      const link = new FakeLink(peerId, sendSignal, handlers);
      links.push(link);
      return link;
    },
    createSignalingClient: (peerId, name, handlers) => {
      signaling = new FakeSignaling(peerId, name, handlers);
      return signaling;
    },
  });
  install(layer);
  layer.start();
  return layer;
}
const linkFor = (layer: NetworkLayer<FakeLink>, peerId: string) => layer.connMgr.get(peerId) as FakeLink;

beforeEach(() => {
  vi.useFakeTimers();
  links = [];
  setServerUrlOverride("wss://primary.example.net");
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setServerUrlOverride(null);
});

describe("who offers", () => {
  it.each([
    ["greater local id offers", id("b"), id("a"), 1],
    ["smaller local id waits", id("a"), id("b"), 0],
    ["equal ids (another device of ours) offer", id("c"), id("c"), 1],
  ])("%s, on a peer list and on a join", (_label, local, remote, offers) => {
    const listed = makeLayer(local);
    signaling.handlers.onPeerList?.([info(remote)]);
    expect(links.reduce((n, l) => n + l.offers, 0)).toBe(offers);
    listed.stop();

    links = [];
    makeLayer(local);
    signaling.handlers.onPeerJoined?.(info(remote));
    expect(links.reduce((n, l) => n + l.offers, 0)).toBe(offers);
  });

  it("re-offers from a full list on a link that is not open, but a join only offers when no link exists", async () => {
    const layer = makeLayer(id("b"));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    signaling.handlers.onPeerList?.([info(id("a"))]);
    expect(links).toHaveLength(1);
    expect(links[0]?.offers).toBe(2);

    signaling.handlers.onPeerJoined?.(info(id("a")));
    expect(links[0]?.offers).toBe(2);

    await linkFor(layer, id("a")).open();
    signaling.handlers.onPeerList?.([info(id("a"))]);
    expect(links[0]?.offers).toBe(2);
  });

  it("builds the smaller side's link from the incoming offer and sends its signals to that peer", () => {
    const layer = makeLayer(id("a"));
    signaling.handlers.onPeerList?.([info(id("b"))]);
    expect(links).toHaveLength(0);
    signaling.handlers.onSignal?.(id("b"), { type: "offer", sdp: "v=0" });
    const link = linkFor(layer, id("b"));
    expect(link.signals).toEqual([{ type: "offer", sdp: "v=0" }]);
    link.sendSignal({ type: "answer", sdp: "v=1" });
    expect(signaling.calls).toContainEqual(["sendSignal", id("b"), { type: "answer", sdp: "v=1" }]);
  });

  it("ignores answers and candidates for a peer without a link", () => {
    const layer = makeLayer(id("a"));
    signaling.handlers.onSignal?.(id("b"), { type: "answer", sdp: "v=0" });
    signaling.handlers.onSignal?.(id("b"), { type: "ice-candidate", candidate: "c", sdpMid: "0", sdpMLineIndex: 0 });
    expect(layer.connMgr.get(id("b"))).toBeUndefined();
  });
});

describe("open sequence", () => {
  it("sends the key exchange first, then the remaining steps in their order", async () => {
    const step = (type: string) => (peer: PeerChannel) => void peer.send(JSON.stringify({ type }));
    // Added out of order: the slots decide the order on the wire.
    const layer = makeLayer(id("b"), ({ openSteps }) => {
      openSteps.add("transfer resume", step("resume-transfer"));
      openSteps.add("queued message flush", step("chat"));
      openSteps.add("presence", step("presence"));
      openSteps.add("contact exchange", step("contact-request"));
      openSteps.add("group keys", async (peer) => step("group-invite")(peer));
      openSteps.add("history catch-up", step("sync-request"));
    });
    signaling.handlers.onPeerList?.([info(id("a"))]);
    await linkFor(layer, id("a")).open();
    await flush();
    const sent = linkFor(layer, id("a")).sent;
    expect(sent[0]).toEqual({
      type: "key-exchange",
      x25519PublicKey: id("9"),
      signature: `sig(${id("9")})`,
      appVersion: "0.4.7",
      v: 1,
    });
    expect(sent[2]).toEqual({ type: "known-servers", urls: ["wss://primary.example.net"], v: 1 });
    expect(sent.slice(1).map((m) => m.type)).toEqual([
      "sync-request",
      "known-servers",
      "contact-request",
      "presence",
      "chat",
      "resume-transfer",
      "group-invite", // started in the background, so it may come last
    ]);
    expect(layer.snapshot().connectedPeerIds).toEqual(new Set([id("a")]));
  });

  it("sends no key exchange when signing fails, and goes on with the rest", async () => {
    const layer = makeLayer(id("b"), undefined, async () => Promise.reject("No identity loaded"));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    await linkFor(layer, id("a")).open();
    expect(console.error).toHaveBeenCalledWith(
      "[crypto]",
      "failed to sign key exchange — skipping (unsigned keys are a MITM risk):",
      "No identity loaded",
    );
    expect(linkFor(layer, id("a")).sent.map((m) => m.type)).toEqual(["known-servers"]);
  });

  it("keeps going when a step fails", async () => {
    const layer = makeLayer(id("b"), ({ openSteps }) => {
      openSteps.add("group keys", async () => Promise.reject(new Error("no key")));
      openSteps.add("presence", () => {
        throw new Error("boom");
      });
      openSteps.add("queued message flush", (peer) => void peer.send('{"type":"chat"}'));
    });
    signaling.handlers.onPeerList?.([info(id("a"))]);
    await linkFor(layer, id("a")).open();
    await flush();
    expect(console.warn).toHaveBeenCalledWith("[crypto]", "failed to redistribute group keys:", expect.any(Error));
    expect(linkFor(layer, id("a")).sent.map((m) => m.type)).toContain("chat");
  });
});

describe("close handling and retries", () => {
  it("retries a listed peer with growing delays; the retrying side offers even with the smaller id", async () => {
    const layer = makeLayer(id("a"));
    signaling.handlers.onPeerList?.([info(id("b"))]);
    signaling.handlers.onSignal?.(id("b"), { type: "offer", sdp: "v=0" });
    const first = linkFor(layer, id("b"));
    await first.open();
    first.drop("ice-timeout");
    expect(console.log).toHaveBeenCalledWith("[webrtc]", "data channel closed with bbbbbbbb... (ice-timeout)");
    expect(layer.connMgr.get(id("b"))).toBeUndefined();
    expect(layer.snapshot().reconnectingPeerIds).toEqual(new Set([id("b")]));

    await vi.advanceTimersByTimeAsync(1250);
    const second = linkFor(layer, id("b"));
    expect(second).not.toBe(first);
    expect(second.offers).toBe(1);

    second.drop();
    await vi.advanceTimersByTimeAsync(1499);
    expect(layer.connMgr.get(id("b"))).toBeUndefined(); // second retry waits at least 1500 ms
    await vi.advanceTimersByTimeAsync(1001);
    const third = linkFor(layer, id("b"));
    await third.open();
    expect(layer.snapshot().reconnectingPeerIds.size).toBe(0);
  });

  it("closes a peer that left without onClose, runs its close steps and never retries it", async () => {
    const cleanupPeer = vi.fn();
    const layer = makeLayer(id("b"), (features) => {
      features.closeSteps.add("presence clean-up", cleanupPeer);
      features.useAcceptedContacts(contacts([id("a")]));
    });
    signaling.handlers.onPeerList?.([info(id("a"))]);
    const link = linkFor(layer, id("a"));
    await link.open();
    signaling.handlers.onPeerLeft?.(id("a"));
    expect(link.closed).toBe(true);
    expect(layer.peers).toEqual([]);
    expect(cleanupPeer).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(links).toHaveLength(1);
    expect(layer.snapshot().reconnectingPeerIds.size).toBe(0);

    // Joining again clears the mark and the id rule decides.
    signaling.handlers.onPeerJoined?.(info(id("a")));
    expect(links).toHaveLength(2);
    expect(links[1]?.offers).toBe(1);
  });

  it("drops the retry of a peer whose link closed just before it left", async () => {
    const layer = makeLayer(id("b"));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    await linkFor(layer, id("a")).open();
    linkFor(layer, id("a")).drop();
    expect(layer.snapshot().reconnectingPeerIds).toEqual(new Set([id("a")]));
    signaling.handlers.onPeerLeft?.(id("a"));
    expect(layer.snapshot().reconnectingPeerIds.size).toBe(0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(links).toHaveLength(1);
  });

  it("keeps an unlisted accepted contact retrying without offering until the server lists it", async () => {
    const layer = makeLayer(id("b"), (features) => features.useAcceptedContacts(contacts([id("a")])));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    await linkFor(layer, id("a")).open();
    signaling.handlers.onPeerList?.([]); // no longer listed; the link itself is still up
    linkFor(layer, id("a")).drop();
    await vi.advanceTimersByTimeAsync(1250);
    expect(console.debug).toHaveBeenCalledWith("[webrtc]", "contact aaaaaaaa... not in topology, waiting for discovery");
    expect(links).toHaveLength(1);
    expect(layer.snapshot().reconnectingPeerIds).toEqual(new Set([id("a")]));
    signaling.handlers.onPeerJoined?.(info(id("a")));
    expect(layer.snapshot().reconnectingPeerIds.size).toBe(0);
    expect(links[1]?.offers).toBe(1);
  });

  it("cancels a retry whose peer stopped being listed, and does not retry strangers", async () => {
    const layer = makeLayer(id("b"));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    await linkFor(layer, id("a")).open();
    linkFor(layer, id("a")).drop();
    layer.peers = [];
    await vi.advanceTimersByTimeAsync(1250);
    expect(links).toHaveLength(1);
    expect(layer.snapshot().reconnectingPeerIds.size).toBe(0);

    signaling.handlers.onSignal?.(id("c"), { type: "offer", sdp: "v=0" }); // unlisted, not a contact
    linkFor(layer, id("c")).drop();
    expect(layer.snapshot().reconnectingPeerIds.size).toBe(0);
  });

  it("ignores the late close of a link that was already replaced", async () => {
    const cleanupPeer = vi.fn();
    const layer = makeLayer(id("b"), ({ closeSteps }) => closeSteps.add("presence clean-up", cleanupPeer));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    const stale = linkFor(layer, id("a"));
    stale.isAlive = false; // its connection failed
    signaling.handlers.onSignal?.(id("a"), { type: "offer", sdp: "v=0" });
    const current = linkFor(layer, id("a"));
    expect(current).not.toBe(stale);
    expect(stale.closed).toBe(true);
    await current.open();
    stale.handlers.onClose?.("ice-failed");
    expect(layer.connMgr.get(id("a"))).toBe(current);
    expect(cleanupPeer).not.toHaveBeenCalled();
    expect(layer.snapshot().reconnectingPeerIds.size).toBe(0);
  });

  it("counts joins and leaves", () => {
    makeLayer(id("b"));
    const opened = metrics.get("connections.opened");
    const closed = metrics.get("connections.closed");
    signaling.handlers.onPeerJoined?.(info(id("a")));
    signaling.handlers.onPeerLeft?.(id("a"));
    expect(metrics.get("connections.opened")).toBe(opened + 1);
    expect(metrics.get("connections.closed")).toBe(closed + 1);
  });

  it("switches server without retrying any old link and offers to the new server's peers", async () => {
    const layer = makeLayer(id("b"), (features) => features.useAcceptedContacts(contacts([id("a")])));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    const old = linkFor(layer, id("a"));
    await old.open();
    layer.switchNode("wss://other.example.net/");
    expect(old.closed).toBe(true);
    expect(layer.hopping).toBe(true);
    expect(signaling.calls).toContainEqual(["connectToServer", "wss://other.example.net/"]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(links).toHaveLength(1);

    signaling.handlers.onConnected?.("wss://other.example.net/");
    expect(layer.snapshot()).toMatchObject({ hopping: false, connected: true, connectedServerUrl: "wss://other.example.net/" });
    signaling.handlers.onPeerList?.([info(id("a")), info(id("c"))]);
    expect(links.map((l) => [l.remotePeerId, l.offers])).toEqual([
      [id("a"), 1],
      [id("a"), 1],
    ]);
  });
});

describe("signaling callbacks", () => {
  it("answers a challenge with the identity's challenge signature, never a key-exchange one, or logs the failure under auth", async () => {
    makeLayer(id("b"));
    signaling.handlers.onChallenge?.("00ff");
    await flush();
    expect(signaling.calls).toContainEqual(["challenge-response", "challenge-sig(00ff)", "00ff"]);
    expect(signaling.calls).not.toContainEqual(["challenge-response", "sig(00ff)", "00ff"]);

    makeLayer(id("b"), undefined, undefined, async () => Promise.reject("invalid nonce hex: Odd number of digits"));
    signaling.handlers.onChallenge?.("0");
    await flush();
    expect(console.error).toHaveBeenCalledWith("[auth]", "failed to sign challenge:", "invalid nonce hex: Odd number of digits");
    expect(signaling.calls.some((c) => c[0] === "challenge-response")).toBe(false);
  });

  it("tracks connection state for the views and reports unreachable contacts after connecting", async () => {
    const layer = makeLayer(id("b"), (features) => features.useAcceptedContacts(contacts([id("a"), id("c"), id("d")])));
    const seen = layer.snapshot();
    signaling.handlers.onReconnecting?.(3);
    expect(layer.snapshot()).not.toBe(seen);
    expect(layer.snapshot().reconnectAttempt).toBe(3);
    signaling.handlers.onConnected?.("wss://primary.example.net");
    signaling.handlers.onPeerList?.([info(id("c"))]);
    expect(layer.snapshot().reconnectAttempt).toBe(0);
    await vi.advanceTimersByTimeAsync(500);
    expect(console.debug).toHaveBeenCalledWith("[webrtc]", "contact aaaaaaaa... not in topology, waiting for discovery");
    expect(console.debug).toHaveBeenCalledWith("[webrtc]", "2 contacts not yet reachable via discovery");
    signaling.handlers.onDisconnected?.();
    expect(layer.snapshot().connected).toBe(false);
  });

  it("stores the network map and learns its servers", () => {
    const layer = makeLayer(id("b"));
    const topology = {
      servers: [{ url: "wss://two.example.net", peerCount: 1, geo: null }],
      peers: [],
    };
    const merged = vi.spyOn(console, "log");
    signaling.handlers.onNetworkMap?.(topology);
    expect(layer.snapshot().topology).toEqual(topology);
    // No Web Storage in this environment, so the list cannot grow; the merge still ran.
    expect(merged).toHaveBeenCalledWith("[discovery]", "known servers: 2 total");
  });

  it("disconnects and closes every link when stopped", async () => {
    const layer = makeLayer(id("b"));
    signaling.handlers.onPeerList?.([info(id("a"))]);
    layer.stop();
    expect(signaling.calls).toContainEqual(["disconnect"]);
    expect(links[0]?.closed).toBe(true);
  });
});

describe("installed features", () => {
  it("hands call signals from the data channel and media tracks to the call handlers", async () => {
    const calls: unknown[][] = [];
    const layer = makeLayer(id("b"), (features) =>
      features.useCallHandlers({
        handleTrack: (peerId, event) => calls.push(["track", peerId, event]),
        onCallSignal: (peerId, message) => void calls.push(["signal", peerId, message.type]),
      }),
    );
    signaling.handlers.onPeerList?.([info(id("a"))]);
    const link = linkFor(layer, id("a"));
    await link.open();
    const track = { streams: [] } as unknown as RTCTrackEvent;
    link.handlers.onTrack?.(track);
    link.handlers.onMessage?.(JSON.stringify({ type: "voice-sdp", sdp: "v=0" }));
    await flush();
    expect(calls).toEqual([
      ["track", id("a"), track],
      ["signal", id("a"), "voice-sdp"],
    ]);
  });

  it("runs the close steps for the peer whose link closed, and no step fails the others", async () => {
    const forgotten: string[] = [];
    const layer = makeLayer(id("b"), ({ closeSteps }) => {
      closeSteps.add("typing clean-up", () => {
        throw new Error("typing tracker gone");
      });
      closeSteps.add("presence clean-up", (peer) => void forgotten.push(peer.peerId));
    });
    signaling.handlers.onPeerList?.([info(id("a"))]);
    await linkFor(layer, id("a")).open();
    linkFor(layer, id("a")).drop();
    expect(forgotten).toEqual([id("a")]);
    expect(console.error).toHaveBeenCalledWith("[webrtc]", "typing clean-up failed:", expect.any(Error));
  });
});
