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

/**
 * The page's records oldest first, as the store keeps them, each with its stored `deliveryStatus`;
 * those whose id `skip` names are left out (already held, or deleted here).
 */
export function recordsOfPage({ rows, peers }: MessagePage, skip: (id: string) => boolean): ChatMessage[] {
  const records: ChatMessage[] = [];
  for (let i = rows.length - 1; i >= 0; i--) {
    const [id, sender, senderName, recipient, body, timestamp, encrypted, messageType, replyTo, edited, editedAt, deliveryStatus, expiresAt] =
      rows[i]!;
    if (skip(id)) continue;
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
    records.push(message);
  }
  return records;
}

/** The id below which the next older page starts: the page's oldest. */
export function oldestIdOf({ rows }: MessagePage): string | undefined {
  return rows[rows.length - 1]?.[0];
}
