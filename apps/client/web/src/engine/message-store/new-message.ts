import { ulid } from "../../lib/ulid";
import { MESSAGE_TYPE_TEXT, type ChatMessage } from "../../network/protocol/chat-message";

/** What a caller chooses for a new message; the id, time and defaults come from here. */
export type NewMessageFields = Pick<ChatMessage, "senderPeerId" | "senderName" | "recipientPeerId" | "body"> &
  Partial<Pick<ChatMessage, "encrypted" | "messageType" | "replyTo" | "expiresAt">>;

/** A fresh record with a new id and the current time. */
export function createChatMessage(fields: NewMessageFields): ChatMessage {
  const message: ChatMessage = {
    id: ulid(),
    senderPeerId: fields.senderPeerId,
    senderName: fields.senderName,
    recipientPeerId: fields.recipientPeerId,
    body: fields.body,
    timestamp: Date.now(),
    encrypted: fields.encrypted ?? false,
    messageType: fields.messageType ?? MESSAGE_TYPE_TEXT,
  };
  if (fields.replyTo) message.replyTo = fields.replyTo;
  if (fields.expiresAt) message.expiresAt = fields.expiresAt;
  return message;
}
