import type { ChatMessage } from "./chat-message";
import { isNonEmptyString, isRecord } from "./fields";
import { maxBodyLength } from "./limits";

/**
 * The structural checks of a chat record from a peer. Fields that are not checked here (`encrypted`,
 * `messageType`, `replyTo`, `expiresAt`) are left for the chat logic.
 */
export function isValidChatMessage(value: unknown): value is ChatMessage {
  if (!isRecord(value)) return false;
  return (
    isNonEmptyString(value.id) &&
    isNonEmptyString(value.senderPeerId) &&
    isNonEmptyString(value.recipientPeerId) &&
    typeof value.senderName === "string" &&
    typeof value.body === "string" &&
    value.body.length <= maxBodyLength(value.encrypted) &&
    // Stored as a 64-bit integer: a fraction or an infinity could never be persisted.
    Number.isSafeInteger(value.timestamp)
  );
}
