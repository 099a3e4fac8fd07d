import type { MessageContext } from "./message-context";
import type { PeerMessageMap, PeerMessageType } from "./messages";

export type PeerMessageHandler<K extends PeerMessageType> = (
  context: MessageContext,
  peerId: string,
  message: PeerMessageMap[K],
) => void | Promise<void>;

const handlers = new Map<PeerMessageType, PeerMessageHandler<PeerMessageType>>();

/** Installs the behaviour for one message type, replacing any earlier one; returns the function that removes it. */
export function registerPeerHandler<K extends PeerMessageType>(type: K, handler: PeerMessageHandler<K>): () => void {
  const stored = handler as unknown as PeerMessageHandler<PeerMessageType>;
  handlers.set(type, stored);
  return () => {
    if (handlers.get(type) === stored) handlers.delete(type);
  };
}

export function handlerFor(type: PeerMessageType): PeerMessageHandler<PeerMessageType> | undefined {
  return handlers.get(type);
}
