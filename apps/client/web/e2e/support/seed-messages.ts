import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { scratchParent, startStdioHost } from "../../src/bridge/stdio-host";
import { ulid } from "../../src/lib/ulid";

export interface SeededConversation {
  from: { peerId: string; name: string };
  to: string;
  count: number;
  /** The first message's time; each next one is a minute later. */
  startTime: number;
  /** The text before each message's number (default "earlier message"). */
  label?: string;
}

/** Calls in flight at once: keeps the host busy without piling up answers. */
const BATCH = 1000;

function seededMessage(conversation: SeededConversation, i: number, body: string) {
  const timestamp = conversation.startTime + i * 60_000;
  return {
    id: ulid(timestamp),
    senderPeerId: conversation.from.peerId,
    senderName: conversation.from.name,
    recipientPeerId: conversation.to,
    body,
    timestamp,
    encrypted: false,
    messageType: "text",
  };
}

/**
 * Stores plain text messages in a stopped host's data directory through the host's own commands, as if
 * they had arrived earlier. Ids follow the times, so they sort before anything sent later.
 */
export async function seedMessages(dataDir: string, conversation: SeededConversation): Promise<void> {
  const host = startStdioHost({ dataDir });
  try {
    for (let i = 0; i < conversation.count; i++) {
      await host.transport.call("db_add_message", {
        message: seededMessage(conversation, i, `${conversation.label ?? "earlier message"} ${i + 1}`),
      });
    }
  } finally {
    await host.close();
  }
}

/**
 * Like seedMessages, with the bodies given and each message also in the full-text index, as the message
 * store leaves a message it has shown. Every write commits on its own, so tens of thousands are written
 * in a memory-backed copy of the data directory, which then replaces it. Returns the stored ids in order.
 */
export async function seedIndexedMessages(
  dataDir: string,
  conversation: SeededConversation,
  body: (i: number) => string,
): Promise<string[]> {
  const scratch = mkdtempSync(join(scratchParent(), "quorvale-seed-"));
  cpSync(dataDir, scratch, { recursive: true });
  const host = startStdioHost({ dataDir: scratch });
  const ids: string[] = [];
  try {
    for (let start = 0; start < conversation.count; start += BATCH) {
      const batch = [];
      for (let i = start; i < Math.min(conversation.count, start + BATCH); i++) {
        const message = seededMessage(conversation, i, body(i));
        ids.push(message.id);
        batch.push(host.transport.call("db_add_message", { message }));
        batch.push(
          host.transport.call("db_index_message", {
            message: { messageId: message.id, plaintextBody: message.body, senderName: message.senderName, timestamp: message.timestamp },
          }),
        );
      }
      await Promise.all(batch);
    }
    await host.close();
    rmSync(dataDir, { recursive: true, force: true });
    cpSync(scratch, dataDir, { recursive: true });
    return ids;
  } finally {
    await host.close();
    rmSync(scratch, { recursive: true, force: true });
  }
}
