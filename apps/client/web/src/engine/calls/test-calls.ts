import type { MediaLink } from "../../network/peer-channel";
import type { CallSignalMessage } from "../../network/protocol";
import type { MediaSource } from "./call-media";
import { CallManager, type CallPorts } from "./call-manager";

// Test support: stand-ins for tracks, streams, links and capture, and two managers joined by them.

export class FakeTrack {
  enabled = true;
  readyState: MediaStreamTrackState = "live";
  private readonly endedListeners: (() => void)[] = [];
  constructor(readonly kind: "audio" | "video") {}
  stop(): void {
    this.readyState = "ended";
  }
  addEventListener(_type: "ended", listener: () => void): void {
    this.endedListeners.push(listener);
  }
  /** The capture ended from outside, as when the system's own "stop sharing" is pressed. */
  endFromOutside(): void {
    this.stop();
    for (const listener of this.endedListeners) listener();
  }
}

export class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks = () => [...this.tracks];
  getAudioTracks = () => this.tracks.filter((track) => track.kind === "audio");
  getVideoTracks = () => this.tracks.filter((track) => track.kind === "video");
  addTrack = (track: FakeTrack) => void this.tracks.push(track);
}

export class FakeLink implements MediaLink {
  isOpen = true;
  renegotiations = 0;
  readonly senders = new Set<{ track: FakeTrack | null; replaceTrack(track: FakeTrack | null): Promise<void> }>();
  addTrack(track: MediaStreamTrack): RTCRtpSender {
    const sender = {
      track: track as unknown as FakeTrack | null,
      replaceTrack(next: FakeTrack | null) {
        sender.track = next;
        return Promise.resolve();
      },
    };
    this.senders.add(sender);
    return sender as unknown as RTCRtpSender;
  }
  removeTrack(sender: RTCRtpSender): void {
    this.senders.delete(sender as never);
  }
  renegotiate(): Promise<void> {
    this.renegotiations += 1;
    return Promise.resolve();
  }
  sentTracks(): FakeTrack[] {
    return [...this.senders].flatMap((sender) => (sender.track ? [sender.track] : []));
  }
}

/** Capture that hands out fake devices, or fails with the given DOMException name. */
export class FakeCapture implements MediaSource {
  failWith: string | null = null;
  readonly requests: MediaStreamConstraints[] = [];
  screens: FakeTrack[] = [];
  getUserMedia(constraints?: MediaStreamConstraints): Promise<MediaStream> {
    this.requests.push(constraints ?? {});
    if (this.failWith) return Promise.reject(new DOMException("refused", this.failWith));
    const tracks = [];
    if (constraints?.audio) tracks.push(new FakeTrack("audio"));
    if (constraints?.video) tracks.push(new FakeTrack("video"));
    return Promise.resolve(new FakeStream(tracks) as unknown as MediaStream);
  }
  getDisplayMedia(): Promise<MediaStream> {
    const screen = new FakeTrack("video");
    this.screens.push(screen);
    return Promise.resolve(new FakeStream([screen]) as unknown as MediaStream);
  }
}

/** A voice connection that records what the manager does with it. */
export class FakeVoiceConnection {
  readonly added: FakeTrack[] = [];
  remoteAnswer: string | null = null;
  readonly candidates: RTCIceCandidateInit[] = [];
  closed = false;
  onicecandidate: ((event: { candidate: { candidate: string; sdpMid: string } | null }) => void) | null = null;
  ontrack: unknown = null;
  oniceconnectionstatechange: unknown = null;
  addTrack(track: FakeTrack): void {
    this.added.push(track);
  }
  createOffer = () => Promise.resolve({ type: "offer", sdp: "v=0 offer" });
  setLocalDescription = () => Promise.resolve();
  setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    this.remoteAnswer = description.sdp ?? null;
    return Promise.resolve();
  }
  addIceCandidate(candidate: RTCIceCandidateInit): Promise<void> {
    this.candidates.push(candidate);
    return Promise.resolve();
  }
  close(): void {
    this.closed = true;
  }
}

export interface CallSide {
  peerId: string;
  manager: CallManager;
  capture: FakeCapture;
  /** Its links to the others, by peer id. */
  links: Map<string, FakeLink>;
  /** Everything it sent, parsed, in order, with whom it went to. */
  sent: (Record<string, unknown> & { to: string })[];
  announced: string[];
  voice: FakeVoiceConnection[];
  bots: Set<string>;
}

function side(peerId: string): CallSide {
  return { peerId, manager: new CallManager(), capture: new FakeCapture(), links: new Map(), sent: [], announced: [], voice: [], bots: new Set() };
}

/** Managers joined pairwise by open links; messages travel when `deliver` is awaited, as over data channels. */
export function callPeople(count: number) {
  const people = Array.from({ length: count }, (_, index) => side(String.fromCharCode(97 + index).repeat(64)));
  const queue: { to: CallSide; from: string; message: Record<string, unknown> }[] = [];
  for (const self of people) {
    for (const other of people) if (other !== self) self.links.set(other.peerId, new FakeLink());
    const ports: CallPorts = {
      links: {
        sendTo: (peerId, text) => {
          const message = JSON.parse(text) as Record<string, unknown>;
          self.sent.push({ ...message, to: peerId });
          const to = people.find((person) => person.peerId === peerId);
          if (to) queue.push({ to, from: self.peerId, message });
          return true;
        },
      },
      mediaLinkTo: (peerId) => self.links.get(peerId) ?? null,
      media: self.capture,
      isBot: (peerId) => self.bots.has(peerId),
      createVoiceConnection: () => {
        const pc = new FakeVoiceConnection();
        self.voice.push(pc);
        return pc as unknown as RTCPeerConnection;
      },
      announceIncoming: (peerId, mediaType) => self.announced.push(`${peerId.slice(0, 1)} ${mediaType}`),
    };
    self.manager.attach(ports);
  }
  /** Lets pending work settle and hands over what was sent, until nothing moves. */
  const deliver = async () => {
    for (let round = 0; round < 20; round++) {
      // Enough turns for a capture request and what follows it to finish, fake timers or not.
      for (let turn = 0; turn < 10; turn++) await Promise.resolve();
      const batch = queue.splice(0);
      if (batch.length === 0) return;
      for (const { to, from, message } of batch) {
        if (message.type === "voice-sdp" || message.type === "voice-ice") await to.manager.handleCallSignal(from, message as CallSignalMessage);
        else to.manager.handleCallMessage(from, message);
      }
    }
  };
  return { people, deliver };
}

/** Alice and Bob. */
export function callPair() {
  const { people, deliver } = callPeople(2);
  const [alice, bob] = people as [CallSide, CallSide];
  return { alice, bob, deliver };
}

export const types = (sent: Record<string, unknown>[]) => sent.map((message) => message.type);
