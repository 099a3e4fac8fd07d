import type { PeerMessage } from "./messages";
import { isRepeat, textDigest } from "./repeat-filter";

/**
 * Drops what the same peer already said within the repeat window: a reaction, an edit, or single ids of
 * a deletion. Returns null when nothing is left to handle.
 */
export function withoutRepeats(message: PeerMessage, peerId: string): PeerMessage | null {
  switch (message.type) {
    case "message-reaction":
      return isRepeat(`reaction:${message.action}:${peerId}:${message.messageId}:${message.emoji}`) ? null : message;
    case "message-edit":
      return isRepeat(`edit:${peerId}:${message.messageId}:${textDigest(message.newBody)}`) ? null : message;
    case "message-deleted": {
      const fresh = message.messageIds.filter((id) => !isRepeat(`delete:${peerId}:${id}`));
      return fresh.length > 0 ? { ...message, messageIds: fresh } : null;
    }
    default:
      return message;
  }
}
