import type { ChatMessage } from "../../network/protocol/chat-message";

export const ALICE = "a".repeat(64);
export const BOB = "b".repeat(64);
export const CAROL = "c".repeat(64);
export const GROUP = "01GROUP0000000000000000000";

/** A record with a readable id; ids must still sort as ULIDs would, so tests pick them in order. */
export function chatMessage(id: string, from: string, to: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return {
    id,
    senderPeerId: from,
    senderName: from === ALICE ? "Alice" : from === BOB ? "Bob" : "",
    recipientPeerId: to,
    body: `body of ${id}`,
    timestamp: 1_700_000_000_000,
    encrypted: false,
    messageType: "text",
    ...extra,
  };
}

/** `count` ids that sort in numeric order. */
export function sequentialIds(count: number, prefix = "M"): string[] {
  return Array.from({ length: count }, (_, i) => `${prefix}${String(i).padStart(8, "0")}`);
}
