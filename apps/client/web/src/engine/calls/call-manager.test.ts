import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CALL_ERROR_MS, LINK_CHECK_MS, RING_TIMEOUT_MS } from "./call-manager";
import { callPair, callPeople, FakeLink, FakeTrack, type CallSide, types } from "./test-calls";

type Pair = ReturnType<typeof callPair>;
let pair: Pair;

beforeEach(() => {
  pair = callPair();
});

const linkTo = (from: CallSide, to: CallSide) => from.links.get(to.peerId)!;

afterEach(() => {
  for (const side of [pair.alice, pair.bob]) side.manager.attach(null);
  vi.useRealTimers();
});

/** Alice calls Bob and Bob accepts. */
async function connected(mediaType: "audio" | "video"): Promise<void> {
  const { alice, bob, deliver } = pair;
  await alice.manager.startCall(bob.peerId, mediaType);
  await deliver();
  await bob.manager.answerCall();
  await deliver();
}

describe("a call between two people", () => {
  it("rings at both ends, becomes active when accepted, and only the caller renegotiates", async () => {
    const { alice, bob, deliver } = pair;
    await alice.manager.startCall(bob.peerId, "video");
    await deliver();
    expect(alice.manager.activeCall).toMatchObject({ state: "ringing", direction: "outgoing", mediaType: "video" });
    expect(bob.manager.activeCall).toMatchObject({ state: "ringing", direction: "incoming", mediaType: "video" });
    expect(bob.announced).toEqual(["a video"]);
    expect(linkTo(alice, bob).sentTracks().map((track) => track.kind)).toEqual(["audio", "video"]);
    expect(linkTo(alice, bob).renegotiations).toBe(0);

    await bob.manager.answerCall();
    await deliver();
    for (const end of [alice, bob]) {
      expect(end.manager.activeCall?.state).toBe("active");
      expect(end.manager.activeCall?.startedAt).toEqual(expect.any(Number));
    }
    expect(linkTo(bob, alice).sentTracks()).toHaveLength(2);
    expect([linkTo(alice, bob).renegotiations, linkTo(bob, alice).renegotiations]).toEqual([1, 0]);
  });

  it.each([
    ["the caller hangs up", "alice", "call-end"],
    ["the callee hangs up", "bob", "call-end"],
  ] as const)("ends at both ends and lets go of the media when %s", async (_case, who, sentType) => {
    await connected("video");
    const { deliver } = pair;
    const local = pair[who].manager.activeCall!.localStream!;
    pair[who].manager.endCall();
    await deliver();
    expect(pair.alice.manager.activeCall).toBeNull();
    expect(pair.bob.manager.activeCall).toBeNull();
    expect(types(pair[who].sent).at(-1)).toBe(sentType);
    expect(linkTo(pair.alice, pair.bob).senders.size + linkTo(pair.bob, pair.alice).senders.size).toBe(0);
    expect((local.getTracks() as unknown as FakeTrack[]).every((track) => track.readyState === "ended")).toBe(true);
  });

  it("a declined call ends for the caller too", async () => {
    const { alice, bob, deliver } = pair;
    await alice.manager.startCall(bob.peerId, "audio");
    await deliver();
    bob.manager.declineCall();
    await deliver();
    expect(types(bob.sent)).toEqual(["call-answer"]);
    expect(bob.sent[0]).toMatchObject({ accepted: false });
    expect(alice.manager.activeCall).toBeNull();
    expect(bob.manager.activeCall).toBeNull();
  });

  it.each([
    [
      "its close step runs",
      ({ alice, bob }: Pair) => {
        linkTo(alice, bob).isOpen = false;
        alice.manager.cleanupForPeer(bob.peerId);
      },
    ],
    ["it closes without its close steps, as when the peer leaves the server", ({ alice, bob }: Pair) => void (linkTo(alice, bob).isOpen = false)],
    ["a new link replaces it", ({ alice, bob }: Pair) => void alice.links.set(bob.peerId, new FakeLink())],
  ])("the call ends silently when its link goes: %s", async (_case, drop) => {
    vi.useFakeTimers();
    await connected("audio");
    const before = pair.alice.sent.length;
    drop(pair);
    vi.advanceTimersByTime(LINK_CHECK_MS);
    expect(pair.alice.manager.activeCall).toBeNull();
    expect(pair.alice.sent).toHaveLength(before);
  });

  it("does nothing on a closed link", async () => {
    const { alice, bob } = pair;
    linkTo(alice, bob).isOpen = false;
    await alice.manager.startCall(bob.peerId, "audio");
    expect(alice.manager.activeCall).toBeNull();
    expect(alice.capture.requests).toHaveLength(0);
  });
});

describe("calls that cannot be taken", () => {
  it("calling someone already in a call is refused at once, and that call goes on", async () => {
    const { people, deliver } = callPeople(3);
    const [alice, bob, carol] = people as [CallSide, CallSide, CallSide];
    await alice.manager.startCall(bob.peerId, "audio");
    await deliver();
    await bob.manager.answerCall();
    await deliver();
    await carol.manager.startCall(bob.peerId, "video");
    await deliver();
    expect(carol.manager.activeCall).toBeNull();
    expect(bob.sent.at(-1)).toEqual({ type: "call-answer", accepted: false, v: 1, to: carol.peerId });
    expect(bob.manager.activeCall).toMatchObject({ peerId: alice.peerId, state: "active" });
    expect(bob.announced).toEqual(["a audio"]);
  });

  it("two people calling each other at once both end up without a call", async () => {
    const { alice, bob, deliver } = pair;
    await Promise.all([alice.manager.startCall(bob.peerId, "audio"), bob.manager.startCall(alice.peerId, "audio")]);
    await deliver();
    expect(types(alice.sent)).toEqual(["call-offer", "call-answer"]);
    expect(types(bob.sent)).toEqual(["call-offer", "call-answer"]);
    expect(alice.manager.activeCall).toBeNull();
    expect(bob.manager.activeCall).toBeNull();
  });

  it.each([
    ["NotAllowedError", "Microphone/camera permission denied"],
    ["NotFoundError", "Could not access microphone/camera"],
  ])("a capture failing with %s shows %j for five seconds, and the answerer refuses", async (name, text) => {
    vi.useFakeTimers();
    const { alice, bob, deliver } = pair;
    await alice.manager.startCall(bob.peerId, "video");
    await deliver();
    bob.capture.failWith = name;
    await bob.manager.answerCall();
    await deliver();
    expect(bob.manager.callError).toBe(text);
    expect(bob.manager.activeCall).toBeNull();
    expect(bob.sent.at(-1)).toMatchObject({ type: "call-answer", accepted: false });
    expect(alice.manager.activeCall).toBeNull();

    alice.capture.failWith = name;
    await alice.manager.startCall(bob.peerId, "audio");
    expect(alice.manager.callError).toBe(text);
    expect(alice.manager.activeCall).toBeNull();
    vi.advanceTimersByTime(CALL_ERROR_MS - 1);
    expect(alice.manager.callError).toBe(text);
    vi.advanceTimersByTime(1);
    expect(alice.manager.callError).toBeNull();
  });

  it("a call nobody answers stops ringing after a minute at both ends", async () => {
    vi.useFakeTimers();
    const { alice, bob, deliver } = pair;
    await alice.manager.startCall(bob.peerId, "audio");
    await deliver();
    vi.advanceTimersByTime(RING_TIMEOUT_MS - 1);
    expect(bob.manager.activeCall?.state).toBe("ringing");
    vi.advanceTimersByTime(1);
    await deliver();
    expect(alice.manager.activeCall).toBeNull();
    expect(bob.manager.activeCall).toBeNull();
  });

  it("ignores offers and answers that are not what they claim", async () => {
    const { alice, bob, deliver } = pair;
    for (const mediaType of [undefined, "screen", 3]) bob.manager.handleCallMessage(alice.peerId, { type: "call-offer", mediaType });
    expect(bob.manager.activeCall).toBeNull();
    await alice.manager.startCall(bob.peerId, "audio");
    await deliver();
    // An answer from someone else, or without a true "accepted", never starts the call.
    alice.manager.handleCallMessage("c".repeat(64), { type: "call-answer", accepted: true });
    expect(alice.manager.activeCall?.state).toBe("ringing");
    alice.manager.handleCallMessage(bob.peerId, { type: "call-answer", accepted: "yes" });
    expect(alice.manager.activeCall).toBeNull();
  });
});

describe("media during a call", () => {
  it("mute disables the audio tracks and unmute enables them again", async () => {
    await connected("audio");
    const { alice } = pair;
    const audio = alice.manager.activeCall!.localStream!.getAudioTracks();
    alice.manager.toggleMute();
    expect(alice.manager.activeCall?.isMuted).toBe(true);
    expect(audio.map((track) => track.enabled)).toEqual([false]);
    alice.manager.toggleMute();
    expect(audio.map((track) => track.enabled)).toEqual([true]);
  });

  it("turning the camera on in an audio call adds a track and renegotiates; off only disables it", async () => {
    await connected("audio");
    const { alice, bob } = pair;
    await bob.manager.toggleVideo();
    expect(bob.manager.activeCall).toMatchObject({ mediaType: "video", isVideoOff: false });
    expect(linkTo(bob, alice).renegotiations).toBe(1);
    const camera = linkTo(bob, alice).sentTracks().find((track) => track.kind === "video")!;
    await bob.manager.toggleVideo();
    expect(bob.manager.activeCall?.isVideoOff).toBe(true);
    expect(camera.enabled).toBe(false);
    await bob.manager.toggleVideo();
    expect(camera.enabled).toBe(true);
    expect(linkTo(bob, alice).renegotiations).toBe(1);
  });

  it("screen sharing in a video call replaces the camera and puts it back", async () => {
    await connected("video");
    const { alice, bob, deliver } = pair;
    const camera = linkTo(alice, bob).sentTracks().find((track) => track.kind === "video");
    await alice.manager.toggleScreenShare();
    await deliver();
    const screen = alice.capture.screens[0]!;
    expect(linkTo(alice, bob).sentTracks()).toContain(screen);
    expect(linkTo(alice, bob).sentTracks()).not.toContain(camera);
    expect(linkTo(alice, bob).renegotiations).toBe(1);
    expect(bob.manager.activeCall?.remoteIsScreenSharing).toBe(true);

    await alice.manager.toggleScreenShare();
    await deliver();
    expect(linkTo(alice, bob).sentTracks()).toContain(camera);
    expect(screen.readyState).toBe("ended");
    expect(bob.manager.activeCall?.remoteIsScreenSharing).toBe(false);
  });

  it("screen sharing in an audio call adds a track, and stopping it from the system tells the peer", async () => {
    await connected("audio");
    const { alice, bob, deliver } = pair;
    await alice.manager.toggleScreenShare();
    await deliver();
    expect(linkTo(alice, bob).renegotiations).toBe(2);
    expect(linkTo(alice, bob).sentTracks().map((track) => track.kind)).toEqual(["audio", "video"]);
    alice.capture.screens[0]!.endFromOutside();
    await deliver();
    expect(alice.manager.activeCall?.isScreenSharing).toBe(false);
    expect(bob.manager.activeCall?.remoteIsScreenSharing).toBe(false);
    expect(types(alice.sent).at(-1)).toBe("screen-share");
  });
});

describe("a call with a bot", () => {
  it("sets up a voice connection over the data channel instead of renegotiating the link", async () => {
    const { alice, bob, deliver } = pair;
    alice.bots.add(bob.peerId);
    await connected("audio");
    expect(linkTo(alice, bob).renegotiations).toBe(0);
    const pc = alice.voice[0]!;
    expect(pc.added.map((track) => track.kind)).toEqual(["audio"]);
    expect(alice.sent.find((message) => message.type === "voice-sdp")).toEqual({ type: "voice-sdp", sdp: "v=0 offer", sdpType: "offer", v: 1, to: bob.peerId });

    pc.onicecandidate?.({ candidate: { candidate: "candidate:1 1 udp 1 127.0.0.1 5000 typ host", sdpMid: "0" } });
    expect(alice.sent.at(-1)).toMatchObject({ type: "voice-ice", mid: "0", v: 1 });

    // The bot's answer and candidates; malformed ones are dropped.
    const signal = (message: Record<string, unknown>) => alice.manager.handleCallSignal(bob.peerId, message as never);
    await signal({ type: "voice-sdp", sdpType: "answer", sdp: "v=0 answer", v: 1 });
    await signal({ type: "voice-sdp", sdpType: "answer", sdp: 42, v: 1 });
    await signal({ type: "voice-ice", candidate: "candidate:2", mid: "0", v: 1 });
    await signal({ type: "voice-ice", candidate: { bad: true }, v: 1 });
    expect(pc.remoteAnswer).toBe("v=0 answer");
    expect(pc.candidates).toEqual([{ candidate: "candidate:2", sdpMid: "0" }]);

    alice.manager.endCall();
    await deliver();
    expect(pc.closed).toBe(true);
  });
});
