import type { ChatMessage } from "../../network/protocol/chat-message";

/**
 * One row of a listing page, the columns in a fixed order: id, sender (index into the page's peers),
 * sender name, recipient (index), body, timestamp, encrypted, message type, reply-to, edited,
 * edited at, delivery status, expires at. Arrays without keys and peers named once keep a long
 * history's listing small to send and quick to parse.
 */
export type PageRow = [string, number, string, number, string, number, boolean, string, string, boolean, number, number, number];

/** A page of the stored history as the host lists it: newest first. */
export interface MessagePage {
  rows: PageRow[];
  peers: string[];
}

export interface LoadedMessage {
  message: ChatMessage;
  deliveryStatus: number;
}

/** The page's records oldest first, as the store keeps them. */
export function messagesOfPage({ rows, peers }: MessagePage): LoadedMessage[] {
  const loaded = new Array<LoadedMessage>(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const [id, sender, senderName, recipient, body, timestamp, encrypted, messageType, replyTo, edited, editedAt, deliveryStatus, expiresAt] =
      rows[i]!;
    const message: ChatMessage = {
      id,
      senderPeerId: peers[sender]!,
      senderName,
      recipientPeerId: peers[recipient]!,
      body,
      timestamp,
      encrypted,
      messageType,
      expiresAt,
      deliveryStatus,
    };
    if (replyTo) message.replyTo = replyTo;
    if (edited) {
      message.edited = true;
      message.editedAt = editedAt;
    }
    loaded[rows.length - 1 - i] = { message, deliveryStatus };
  }
  return loaded;
}
