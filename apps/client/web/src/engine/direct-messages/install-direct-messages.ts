import type { FeatureRegistry } from "../../network/feature-registry";
import { registerPeerHandler } from "../../network/protocol";
import type { DirectMessages } from "./direct-messages";
import { receiveChat } from "./receive-chat";
import {
  receiveDeleted,
  receiveDelivered,
  receiveDisappearingTimer,
  receiveEdit,
  receiveReaction,
  receiveRead,
} from "./receive-updates";

/** The local identity as the messages carry it; the name is read at each send. */
export interface LocalUser {
  peerId: string;
  displayName: () => string;
}

/**
 * Direct messages on the peer links: the handlers of their eight message types, the queue flush when
 * a link opens or the peer's key is learnt, and the typing clean-up when a link closes. Returns the
 * removal, which also stops the typing timers.
 */
export function installDirectMessages(features: FeatureRegistry, messages: DirectMessages, user: LocalUser): () => void {
  const context = messages.attach({ links: features.links, localPeerId: user.peerId, localName: user.displayName });
  const removals = [
    registerPeerHandler("chat", (_c, peerId, message) => receiveChat(context, peerId, message.message)),
    registerPeerHandler("message-delivered", (_c, peerId, message) => receiveDelivered(context, peerId, message)),
    registerPeerHandler("message-read", (_c, peerId, message) => receiveRead(context, peerId, message)),
    registerPeerHandler("message-edit", (_c, peerId, message) => receiveEdit(context, peerId, message)),
    registerPeerHandler("message-deleted", (_c, peerId, message) => receiveDeleted(context, peerId, message)),
    registerPeerHandler("message-reaction", (_c, peerId, message) => receiveReaction(context, peerId, message)),
    registerPeerHandler("typing", (_c, peerId, message) => messages.typing.handleTyping(peerId, message.isTyping)),
    registerPeerHandler("set-disappearing-timer", (_c, peerId, message) => receiveDisappearingTimer(context, peerId, message)),
    context.keys.onKeyLearnt((peerId) => {
      const peer = features.links.channelTo(peerId);
      if (peer.isOpen) void messages.flushQueue(peer);
    }),
  ];
  features.openSteps.add("queued message flush", messages.flushQueue);
  features.closeSteps.add("typing clean-up", (peer) => messages.typing.clearPeer(peer.peerId));
  return () => {
    for (const remove of removals) remove();
    messages.detach();
  };
}
