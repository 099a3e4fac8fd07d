import { ulid } from "../../lib/ulid";
import type { ChatMessage } from "../../network/protocol/chat-message";

/** `count` records from one peer to another, ids in time order from `start`, bodies like sealed text. */
export function conversation(from: string, to: string, count: number, start: number): ChatMessage[] {
  return Array.from({ length: count }, (_, i) => ({
    id: ulid(start + i),
    senderPeerId: from,
    senderName: "Someone",
    recipientPeerId: to,
    body: "c0ffee".repeat(40),
    timestamp: start + i,
    encrypted: true,
    messageType: "text",
  }));
}
