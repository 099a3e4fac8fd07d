import type { MessageContext } from "./protocol";
import type { NetworkLayer } from "./network-layer";
import type { EngineLink } from "./engine-link";

/** One step of the open sequence or of the close clean-up, for the peer whose link changed. */
export type PeerStep<L extends EngineLink> = (peerId: string, layer: NetworkLayer<L>) => void | Promise<void>;

/**
 * Where the messaging engine plugs its behaviour into the network layer. Every member is optional:
 * a missing step is skipped. The open steps run in the order listed here, after the key exchange.
 */
export interface EngineHooks<L extends EngineLink = EngineLink> {
  /** Open step 3: ask P for the history we missed. */
  requestHistoryCatchUp?: PeerStep<L>;
  /** Open step 5: hand P the group keys it should hold; runs in the background. */
  redistributeGroupKeys?: PeerStep<L>;
  /** Open step 6: the pending contact request or the response owed to P. */
  sendContactMessages?: PeerStep<L>;
  /** Open step 7: our presence. */
  sendPresence?: PeerStep<L>;
  /** Open step 8: direct messages queued while P was away. */
  flushQueuedMessages?: PeerStep<L>;
  /** Open step 9: resume requests for transfers from P. */
  resumeTransfers?: PeerStep<L>;
  /** Close clean-up: typing, transfers, calls and presence of P. */
  cleanupPeer?: PeerStep<L>;
  /** Accepted contacts are retried even when the server does not list them. */
  isAcceptedContact?: (peerId: string) => boolean;
  acceptedContactIds?: () => Iterable<string>;
  handleTrack?: (peerId: string, event: RTCTrackEvent) => void;
  /** Call signalling carried over the data channel. */
  onCallSignal?: MessageContext["onCallSignal"];
  /** The members other parts add to every handler's context (managers, key maps, callbacks). */
  messageContext?: (layer: NetworkLayer<L>) => Partial<MessageContext>;
}
