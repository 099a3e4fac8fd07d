import { log, peer8 } from "../../diagnostics/logger";
import type { PeerMessageMap } from "../../network/protocol";
import type { DirectContext } from "./direct-context";
import { isGroupMember } from "./receive-chat";

/**
 * Only the local user's own messages that reached this peer: sent to the peer itself, or to a group
 * the peer is a member of now. A receipt can never raise another conversation, nor a group's messages
 * for someone removed from it.
 */
function ownMessagesTo(context: DirectContext, peerId: string, ids: readonly string[]): string[] {
  return ids.filter((id) => {
    const message = context.store.getMessage(id);
    if (message?.senderPeerId !== context.localPeerId) return false;
    return message.recipientPeerId === peerId || isGroupMember(message.recipientPeerId, peerId);
  });
}

/** True when the message is held here and someone other than this peer wrote it. */
function writtenByAnother(context: DirectContext, peerId: string, id: string): boolean {
  const message = context.store.getMessage(id);
  return message !== undefined && message.senderPeerId !== peerId;
}

export function receiveDelivered(context: DirectContext, peerId: string, message: PeerMessageMap["message-delivered"]): void {
  context.store.markDelivered(ownMessagesTo(context, peerId, message.messageIds));
}

export function receiveRead(context: DirectContext, peerId: string, message: PeerMessageMap["message-read"]): void {
  context.store.markRead(ownMessagesTo(context, peerId, message.messageIds));
}

/** An edit of a message not held here changes nothing. */
export function receiveEdit(context: DirectContext, peerId: string, message: PeerMessageMap["message-edit"]): void {
  if (writtenByAnother(context, peerId, message.messageId)) {
    log.webrtc.warn(`rejected message-edit from ${peer8(peerId)} — not the original sender`);
    return;
  }
  context.store.applyEdit(message.messageId, message.newBody, message.encrypted);
}

export function receiveDeleted(context: DirectContext, peerId: string, message: PeerMessageMap["message-deleted"]): void {
  for (const id of message.messageIds) {
    if (writtenByAnother(context, peerId, id)) {
      log.webrtc.warn(`rejected message-deleted from ${peer8(peerId)} — not the original sender`);
      continue;
    }
    context.store.deleteMessage(id);
  }
}

/** Kept also for a message not held here: it may still arrive. */
export function receiveReaction(context: DirectContext, peerId: string, message: PeerMessageMap["message-reaction"]): void {
  if (message.action === "remove") context.store.removeReaction(message.messageId, message.emoji, peerId);
  else context.store.addReaction(message.messageId, message.emoji, peerId);
}

/** The duration was checked on arrival (finite, not negative); 0 forgets the peer's timer. */
export function receiveDisappearingTimer(
  context: DirectContext,
  peerId: string,
  message: PeerMessageMap["set-disappearing-timer"],
): void {
  context.store.recordDisappearingDuration(peerId, message.duration);
  log.webrtc.info(`peer ${peer8(peerId)} set disappearing timer to ${message.duration}ms`);
}
