import type { CallSignalMessage } from "./messages";

/**
 * What the network layer adds to every handler's context (managers, key maps, callbacks).
 * Their owners declare those members here through module augmentation, so that this folder
 * needs none of their types.
 */
export interface MessageContextExtensions {}

/** Built afresh for each received message so that it carries current values. */
export interface MessageContext extends MessageContextExtensions {
  /** The local identity's peer id, or null while none is unlocked. */
  localPeerId: string | null;
  onCallSignal(peerId: string, message: CallSignalMessage): void | Promise<void>;
}
