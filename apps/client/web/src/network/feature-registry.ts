import type { MediaLink, PacedLinks } from "./peer-channel";
import type { PeerSteps } from "./peer-steps";
import type { CallSignalMessage } from "./protocol";
import type { CloseStepName, OpenStepName } from "./step-slots";

/** The contacts that are retried, and checked for reachability, even when the server does not list them. */
export interface AcceptedContacts {
  isAcceptedContact(peerId: string): boolean;
  acceptedContactIds(): Iterable<string>;
}

/** Where a peer's media tracks and the call signals carried over its data channel go. */
export interface CallHandlers {
  handleTrack(peerId: string, event: RTCTrackEvent): void;
  onCallSignal(peerId: string, message: CallSignalMessage): void | Promise<void>;
}

/**
 * What a feature may plug into the network layer; its peer messages it handles through the protocol's
 * `registerPeerHandler`. Features are installed before the layer connects.
 */
export interface FeatureRegistry {
  /** Run after the key exchange when a peer's link opens. */
  readonly openSteps: PeerSteps<OpenStepName>;
  /** Run when a peer's link closes. */
  readonly closeSteps: PeerSteps<CloseStepName>;
  /** For sending outside the steps (user actions, replies, paced bulk sends). */
  readonly links: PacedLinks;
  useAcceptedContacts(contacts: AcceptedContacts): void;
  useCallHandlers(calls: CallHandlers): void;
  /** The peer's link for media, looked up on each use; null when there is none or it carries no media. */
  mediaLinkTo(peerId: string): MediaLink | null;
}
