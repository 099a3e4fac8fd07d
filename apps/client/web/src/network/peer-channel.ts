/** What a feature may do with one peer's link: send on it and see whether it is open, never close or replace it. */
export interface PeerChannel {
  readonly peerId: string;
  readonly isOpen: boolean;
  /** True when the text was handed to an open channel. */
  send(text: string): boolean;
}

/** What features may do with the links of every peer; the real one is the ConnectionManager. */
export interface PeerLinks {
  /** The peer's link as a PeerChannel, looked up on each use so that it follows a replaced link. */
  channelTo(peerId: string): PeerChannel;
  /** True when the text was handed to the peer's open channel. */
  sendTo(peerId: string, text: string): boolean;
  getConnectedPeerIds(): Set<string>;
}
