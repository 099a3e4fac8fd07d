import { metrics } from "../../diagnostics/metrics";
import type { ChatMessage } from "../../network/protocol/chat-message";
import type { MessageStore } from "./message-store";
import { createChatMessage, type NewMessageFields } from "./new-message";

/**
 * Stores a text the local user just wrote (sealed or not) and counts it as sent; the plaintext is
 * cached so the user's own view never has to decrypt it.
 */
export function storeOwnText(store: MessageStore, fields: NewMessageFields, plaintext: string): ChatMessage {
  const message = createChatMessage(fields);
  store.addMessage(message);
  if (message.encrypted) store.cacheDecrypted(message, plaintext);
  metrics.increment("messages.sent");
  return message;
}
