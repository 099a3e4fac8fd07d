import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setIceServers } from "./ice-server-list";
import { GATHERING_WAIT_MS, PeerLink, SEND_HIGH_WATER_BYTES, type PeerLinkHandlers } from "./peer-link";
import type { SignalPayload } from "./signaling-types";

// Node has no WebRTC; this stand-in models only the state changes the link reacts to.
class FakeChannel extends EventTarget {
  readyState: RTCDataChannelState = "connecting";
  bufferedAmount = 0;
  bufferedAmountLowThreshold = 0;
  onopen: ((e: Event) => void) | null = null;
  onclose: ((e: Event) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  sent: string[] = [];
  throwOnSend = false;
  constructor(
    readonly label: string,
    readonly options?: RTCDataChannelInit,
  ) {
    super();
  }
  send(text: string): void {
    if (this.throwOnSend) throw new Error("send queue is full");
    this.sent.push(text);
    this.bufferedAmount += text.length;
  }
  close(): void {
    this.readyState = "closed";
    this.dispatchEvent(new Event("close"));
  }
  drain(to: number): void {
    this.bufferedAmount = to;
    if (to <= this.bufferedAmountLowThreshold) this.dispatchEvent(new Event("bufferedamountlow"));
  }
  open(): void {
    this.readyState = "open";
    this.onopen?.(new Event("open"));
  }
  closeFromRemote(): void {
    this.readyState = "closed";
    this.onclose?.(new Event("close"));
  }
}

let offers = 0;
class FakePeerConnection extends EventTarget {
  static last: FakePeerConnection;
  iceGatheringState: RTCIceGatheringState = "complete";
  connectionState: RTCPeerConnectionState = "new";
  iceConnectionState: RTCIceConnectionState = "new";
  signalingState: RTCSignalingState = "stable";
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  onicecandidate: ((e: { candidate: Partial<RTCIceCandidate> | null }) => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  ondatachannel: ((e: { channel: FakeChannel }) => void) | null = null;
  ontrack: ((e: unknown) => void) | null = null;
  onnegotiationneeded: (() => void) | null = null;
  channels: FakeChannel[] = [];
  candidates: RTCIceCandidateInit[] = [];
  offerOptions: (RTCOfferOptions | undefined)[] = [];
  failOffers = false;
  constructor(readonly config: RTCConfiguration) {
    super();
    FakePeerConnection.last = this;
  }
  createDataChannel(label: string, options?: RTCDataChannelInit): FakeChannel {
    const channel = new FakeChannel(label, options);
    this.channels.push(channel);
    return channel;
  }
  async createOffer(options?: RTCOfferOptions): Promise<RTCSessionDescriptionInit> {
    if (this.failOffers) throw new Error("offer failed");
    this.offerOptions.push(options);
    offers += 1;
    return { type: "offer", sdp: `offer-${offers}` };
  }
  async createAnswer(): Promise<RTCSessionDescriptionInit> {
    return { type: "answer", sdp: "answer-sdp" };
  }
  async setLocalDescription(description: RTCSessionDescriptionInit): Promise<void> {
    if (description.type === "rollback") {
      this.signalingState = "stable";
      this.localDescription = null;
      return;
    }
    this.localDescription = description;
    this.signalingState = description.type === "offer" ? "have-local-offer" : "stable";
  }
  async setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    if (description.type === "offer" && this.signalingState === "have-local-offer") throw new Error("glare");
    this.remoteDescription = description;
    this.signalingState = description.type === "offer" ? "have-remote-offer" : "stable";
  }
  async addIceCandidate(candidate: RTCIceCandidateInit): Promise<void> {
    if (!this.remoteDescription) throw new Error("no remote description");
    this.candidates.push(candidate);
  }
  close(): void {
    this.connectionState = "closed";
    this.signalingState = "closed";
  }
  setIceState(state: RTCIceConnectionState): void {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.();
  }
  receiveChannel(): FakeChannel {
    const channel = new FakeChannel("data");
    this.ondatachannel?.({ channel });
    return channel;
  }
}

const REMOTE = "b".repeat(64);
let signals: SignalPayload[];
let handlers: {
  onOpen: ReturnType<typeof vi.fn<() => void>>;
  onClose: ReturnType<typeof vi.fn<(reason: string | null) => void>>;
  onMessage: ReturnType<typeof vi.fn<(data: string) => void>>;
};

function makeLink(localPeerId?: string, extra: PeerLinkHandlers = {}) {
  const link = new PeerLink(REMOTE, (payload) => signals.push(payload), { ...handlers, ...extra }, { localPeerId });
  return { link, pc: FakePeerConnection.last };
}
const channelOf = (pc: FakePeerConnection) => pc.channels[pc.channels.length - 1] as FakeChannel;

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("RTCPeerConnection", FakePeerConnection);
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  setIceServers([]);
  signals = [];
  offers = 0;
  handlers = { onOpen: vi.fn<() => void>(), onClose: vi.fn<(reason: string | null) => void>(), onMessage: vi.fn<(data: string) => void>() };
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("PeerLink negotiation", () => {
  it("configures ICE servers only when the list has entries, for links made after the change", () => {
    expect(makeLink().pc.config).toEqual({});
    setIceServers([{ urls: "stun:127.0.0.1:3478" }]);
    expect(makeLink().pc.config).toEqual({ iceServers: [{ urls: "stun:127.0.0.1:3478" }] });
  });

  it("offers with an ordered 'data' channel, signals candidates but not the end marker", async () => {
    const { link, pc } = makeLink();
    await link.createOffer();
    expect(channelOf(pc).label).toBe("data");
    expect(channelOf(pc).options).toEqual({ ordered: true });
    pc.onicecandidate?.({ candidate: { candidate: "candidate:1 1 udp 1 127.0.0.1 5000 typ host", sdpMid: "0", sdpMLineIndex: 0 } });
    pc.onicecandidate?.({ candidate: { candidate: "", sdpMid: "0", sdpMLineIndex: 0 } });
    pc.onicecandidate?.({ candidate: null });
    expect(signals).toEqual([
      { type: "offer", sdp: "offer-1" },
      { type: "ice-candidate", candidate: "candidate:1 1 udp 1 127.0.0.1 5000 typ host", sdpMid: "0", sdpMLineIndex: 0 },
    ]);
  });

  it("answers an offer and applies candidates in the order they were handed over", async () => {
    const { link, pc } = makeLink();
    const applied = [
      link.handleSignal({ type: "offer", sdp: "remote-offer" }),
      link.handleSignal({ type: "ice-candidate", candidate: "c1", sdpMid: null, sdpMLineIndex: 0 }),
    ];
    await Promise.all(applied);
    expect(signals).toEqual([{ type: "answer", sdp: "answer-sdp" }]);
    expect(pc.candidates).toEqual([{ candidate: "c1", sdpMid: null, sdpMLineIndex: 0 }]);
  });

  it("reuses a channel still on its way when offering again", async () => {
    const { link, pc } = makeLink();
    await link.createOffer();
    await link.createOffer();
    expect(pc.channels).toHaveLength(1);
    expect(signals.map((s) => s.type)).toEqual(["offer", "offer"]);
  });
});

describe("PeerLink crossing offers", () => {
  it.each([
    ["the smaller id yields", "a".repeat(64), "offer-9", true],
    ["the greater id keeps its offer", "c".repeat(64), "offer-0", false],
    ["same id, a greater remote offer wins", REMOTE, "offer-9", true],
    ["same id, a smaller remote offer loses", REMOTE, "offer-0", false],
    ["same id, an echo of our own offer is ignored", REMOTE, "offer-1", false],
  ])("%s", async (_label, local, remoteSdp, yields) => {
    const { link, pc } = makeLink(local);
    await link.createOffer(); // sends "offer-1"
    const ours = channelOf(pc);
    await link.handleSignal({ type: "offer", sdp: remoteSdp });
    await link.handleSignal({ type: "ice-candidate", candidate: "c", sdpMid: "0", sdpMLineIndex: 0 });
    if (yields) {
      expect(signals.at(-1)).toEqual({ type: "answer", sdp: "answer-sdp" });
      expect(pc.remoteDescription).toEqual({ type: "offer", sdp: remoteSdp });
      expect(ours.readyState).toBe("closed");
      expect(pc.candidates).toHaveLength(1);
    } else {
      expect(signals.map((s) => s.type)).toEqual(["offer"]);
      expect(pc.signalingState).toBe("have-local-offer");
      expect(pc.candidates).toHaveLength(0); // the refused offer's candidates are dropped quietly
    }
  });
});

describe("PeerLink yielding while its own candidates are still gathered", () => {
  it.each([
    ["rolls back once gathering completes", (pc: FakePeerConnection) => {
      pc.iceGatheringState = "complete";
      pc.dispatchEvent(new Event("icegatheringstatechange"));
    }],
    ["gives up waiting after the bound", () => vi.advanceTimersByTime(GATHERING_WAIT_MS)],
  ])("%s", async (_label, finish) => {
    const { link, pc } = makeLink("a".repeat(64));
    await link.createOffer();
    pc.iceGatheringState = "gathering";
    const accepted = link.handleSignal({ type: "offer", sdp: "offer-9" });
    await vi.advanceTimersByTimeAsync(GATHERING_WAIT_MS - 1);
    expect(pc.signalingState).toBe("have-local-offer");
    finish(pc);
    await accepted;
    expect(signals.at(-1)).toEqual({ type: "answer", sdp: "answer-sdp" });
  });
});

describe("PeerLink ICE health", () => {
  it("closes with ice-timeout 30000 ms after an offer unless the channel opened", async () => {
    const { link } = makeLink();
    await link.createOffer();
    vi.advanceTimersByTime(29_999);
    expect(handlers.onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "ICE timeout for bbbbbbbb... — closing");
    expect(handlers.onClose).toHaveBeenCalledExactlyOnceWith("ice-timeout");
    expect(link.isAlive).toBe(false);

    const open = makeLink();
    await open.link.createOffer();
    channelOf(open.pc).open();
    open.pc.setIceState("disconnected"); // a restart re-arms the timer while the channel is open
    await vi.advanceTimersByTimeAsync(60_000);
    expect(handlers.onClose).toHaveBeenCalledTimes(1);
  });

  it("restarts ICE twice after failures and closes with ice-failed on the third", async () => {
    const { link, pc } = makeLink();
    pc.setIceState("failed");
    pc.setIceState("failed");
    await vi.advanceTimersByTimeAsync(0);
    expect(console.log).toHaveBeenCalledWith("[webrtc]", "ICE restart attempt 1/2 for bbbbbbbb...");
    expect(console.log).toHaveBeenCalledWith("[webrtc]", "ICE restart attempt 2/2 for bbbbbbbb...");
    expect(pc.offerOptions).toEqual([{ iceRestart: true }, { iceRestart: true }]);
    expect(signals.map((s) => s.type)).toEqual(["offer", "offer"]);
    pc.setIceState("failed");
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "ICE restart exhausted for bbbbbbbb... — closing");
    expect(handlers.onClose).toHaveBeenCalledExactlyOnceWith("ice-failed");
    expect(link.isAlive).toBe(false);
  });

  it("keeps restarting a flapping link because connecting resets the count", async () => {
    const { link, pc } = makeLink();
    for (let i = 0; i < 4; i += 1) {
      pc.setIceState("disconnected");
      pc.setIceState("connected");
    }
    expect(link.iceRestartCount).toBe(0);
    pc.setIceState("failed");
    pc.setIceState("failed");
    await vi.advanceTimersByTimeAsync(0);
    expect(handlers.onClose).not.toHaveBeenCalled();
  });

  it("closes with ice-failed when a restart cannot make its offer", async () => {
    const { pc } = makeLink();
    pc.failOffers = true;
    pc.setIceState("disconnected");
    await vi.advanceTimersByTimeAsync(0);
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "ICE restart failed for bbbbbbbb...:", expect.any(Error));
    expect(handlers.onClose).toHaveBeenCalledExactlyOnceWith("ice-failed");
  });
});

describe("PeerLink channel events and closing", () => {
  it("runs onOpen once per link and logs its failure", async () => {
    const onOpen = vi.fn(async () => {
      throw new Error("sequence broke");
    });
    const { link, pc } = makeLink(undefined, { onOpen });
    await link.createOffer();
    channelOf(pc).open();
    pc.receiveChannel().open(); // a second channel from a crossing offer
    await vi.advanceTimersByTimeAsync(0);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith("[webrtc]", "onOpen error:", expect.any(Error));
    expect(link.isOpen).toBe(true);
  });

  it("delivers messages from every channel but reports only the link's own channel closing", async () => {
    const { link, pc } = makeLink();
    await link.createOffer();
    const own = channelOf(pc);
    own.open();
    const extra = pc.receiveChannel();
    extra.onmessage?.({ data: '{"type":"typing"}' } as MessageEvent);
    own.onmessage?.({ data: new ArrayBuffer(2) } as MessageEvent);
    expect(handlers.onMessage).toHaveBeenCalledExactlyOnceWith('{"type":"typing"}');
    extra.closeFromRemote();
    expect(handlers.onClose).not.toHaveBeenCalled();
    own.onerror?.(new Event("error"));
    own.closeFromRemote();
    expect(handlers.onClose).toHaveBeenCalledExactlyOnceWith("data-channel-error");
    expect(pc.connectionState).toBe("closed"); // the connection goes with its channel
  });

  it("close() never reports; closeWithReason reports exactly once", async () => {
    const quiet = makeLink();
    await quiet.link.createOffer();
    channelOf(quiet.pc).open();
    quiet.link.close();
    channelOf(quiet.pc).closeFromRemote();
    vi.advanceTimersByTime(60_000);
    expect(handlers.onClose).not.toHaveBeenCalled();

    const loud = makeLink();
    loud.link.closeWithReason("ice-failed");
    loud.link.closeWithReason("ice-timeout");
    expect(handlers.onClose).toHaveBeenCalledExactlyOnceWith("ice-failed");
  });

  it("reports backpressure past the high-water mark and resolves the drain once the queue empties", async () => {
    const { link, pc } = makeLink();
    await link.createOffer();
    const channel = channelOf(pc);
    channel.open();
    await expect(link.waitForDrain()).resolves.toBeUndefined();
    expect(link.send("x".repeat(SEND_HIGH_WATER_BYTES))).toBe("sent");
    expect(link.send("y")).toBe("backpressure");
    let drained = false;
    const waiting = link.waitForDrain().then(() => (drained = true));
    await Promise.resolve();
    expect(drained).toBe(false);
    channel.drain(SEND_HIGH_WATER_BYTES);
    await waiting;
    expect(drained).toBe(true);

    channel.bufferedAmount = SEND_HIGH_WATER_BYTES + 1;
    const closing = link.waitForDrain();
    link.close(); // a closed channel releases waiting senders too
    await expect(closing).resolves.toBeUndefined();
  });

  it("logs sends that cannot go out and keeps the link", async () => {
    const { link, pc } = makeLink();
    expect(link.send("x")).toBe("dropped");
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "send failed to bbbbbbbb... — data channel state: null");
    await link.createOffer();
    link.send("x");
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "send failed to bbbbbbbb... — data channel state: connecting");
    const channel = channelOf(pc);
    channel.open();
    channel.throwOnSend = true;
    link.send("x");
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "send threw for bbbbbbbb...:", expect.any(Error));
    channel.throwOnSend = false;
    link.send("hello");
    expect(channel.sent).toEqual(["hello"]);
  });
});
