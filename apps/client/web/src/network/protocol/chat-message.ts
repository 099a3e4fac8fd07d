/** One chat item, as kept in memory, stored through the bridge and carried in "chat" and "sync-response". */
export interface ChatMessage {
  id: string;
  senderPeerId: string;
  senderName: string;
  /** The other party's peer id, or a group id for a group message. */
  recipientPeerId: string;
  /** Plaintext, or the hexadecimal ciphertext when `encrypted` is true. */
  body: string;
  timestamp: number;
  encrypted: boolean;
  messageType: string;
  replyTo?: string;
  /** Milliseconds since the epoch; absent or 0 means the message never expires. */
  expiresAt?: number;
  edited?: boolean;
  editedAt?: number;
  /** Only on records loaded from the database: 0 queued, 1 sent, 2 delivered, 3 read. */
  deliveryStatus?: number;
}

export const MESSAGE_TYPE_TEXT = "text";
export const MESSAGE_TYPE_FILE_OFFER = "file-offer";
