import type { SendStatus } from "./peer-link";

/** What a feature may do with one peer's link: send on it and see whether it is open, never close or replace it. */
export interface PeerChannel {
  readonly peerId: string;
  readonly isOpen: boolean;
  /** True when the text was handed to an open channel. */
  send(text: string): boolean;
}

/**
 * A PeerChannel a bulk sender paces itself on: it pauses while the queue is above the high-water mark
 * and goes on when it drains, so the channel's send buffer never overruns and never runs dry.
 */
export interface PacedChannel extends PeerChannel {
  /** "backpressure": handed over, but await `waitForDrain` before the next; "dropped": closed, or the send threw. */
  trySend(text: string): SendStatus;
  /** Resolves once the queue is back under the high-water mark, or the channel is gone. */
  waitForDrain(): Promise<void>;
}

/** What features may do with the links of every peer; the real one is the ConnectionManager. */
export interface PeerLinks {
  /** The peer's link as a PeerChannel, looked up on each use so that it follows a replaced link. */
  channelTo(peerId: string): PeerChannel;
  /** True when the text was handed to the peer's open channel. */
  sendTo(peerId: string, text: string): boolean;
  getConnectedPeerIds(): Set<string>;
}

/** Links whose channels pace bulk senders; the real one is the ConnectionManager. */
export interface PacedLinks extends PeerLinks {
  channelTo(peerId: string): PacedChannel;
}

/** What a call may do with a peer's link besides sending: carry media tracks and renegotiate them. */
export interface MediaLink {
  readonly isOpen: boolean;
  addTrack(track: MediaStreamTrack, ...streams: MediaStream[]): RTCRtpSender;
  removeTrack(sender: RTCRtpSender): void;
  /** A new offer through the signaling server; the other side's link answers it by itself. */
  renegotiate(): Promise<void>;
}
