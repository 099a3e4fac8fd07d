import type { ChatMessage } from "../../network/protocol/chat-message";

/** One message as the host lists it: every field present, empty ("", 0, false) where the message has none. */
export type ChatMessageRow = Required<ChatMessage>;

export function messageFromRow(row: ChatMessageRow): ChatMessage {
  const message: ChatMessage = {
    id: row.id,
    senderPeerId: row.senderPeerId,
    senderName: row.senderName,
    recipientPeerId: row.recipientPeerId,
    body: row.body,
    timestamp: row.timestamp,
    encrypted: row.encrypted,
    messageType: row.messageType,
    expiresAt: row.expiresAt,
    deliveryStatus: row.deliveryStatus,
  };
  if (row.replyTo) message.replyTo = row.replyTo;
  if (row.edited) {
    message.edited = true;
    message.editedAt = row.editedAt;
  }
  return message;
}

/**
 * The record as the host stores it. Optional fields go only when they have a storable form: the host
 * refuses null and fractional numbers, and one bad optional field must not keep the message unsaved.
 */
export function payloadOf(message: ChatMessage): Record<string, unknown> {
  const payload: Record<string, unknown> = {
    id: message.id,
    senderPeerId: message.senderPeerId,
    senderName: message.senderName,
    recipientPeerId: message.recipientPeerId,
    body: message.body,
    timestamp: message.timestamp,
    encrypted: message.encrypted === true,
    messageType: typeof message.messageType === "string" ? message.messageType : "text",
  };
  if (typeof message.replyTo === "string") payload.replyTo = message.replyTo;
  if (Number.isSafeInteger(message.expiresAt)) payload.expiresAt = message.expiresAt;
  return payload;
}
