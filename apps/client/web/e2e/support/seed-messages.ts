import { startStdioHost } from "../../src/bridge/stdio-host";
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

/**
 * Stores plain text messages in a stopped host's data directory through the host's own commands, as if
 * they had arrived earlier. Ids follow the times, so they sort before anything sent later.
 */
export async function seedMessages(dataDir: string, conversation: SeededConversation): Promise<void> {
  const host = startStdioHost({ dataDir });
  try {
    for (let i = 0; i < conversation.count; i++) {
      const timestamp = conversation.startTime + i * 60_000;
      await host.transport.call("db_add_message", {
        message: {
          id: ulid(timestamp),
          senderPeerId: conversation.from.peerId,
          senderName: conversation.from.name,
          recipientPeerId: conversation.to,
          body: `${conversation.label ?? "earlier message"} ${i + 1}`,
          timestamp,
          encrypted: false,
          messageType: "text",
        },
      });
    }
  } finally {
    await host.close();
  }
}
