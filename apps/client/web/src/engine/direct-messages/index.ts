import { ChangeNotifier } from "../../lib/change-notifier";
import type { DirectMessagesApi } from "./direct-messages-api";

export { MAX_MESSAGE_LENGTH, MessageTooLongError, type DirectMessagesApi } from "./direct-messages-api";

// Placeholder until the feature is built: does nothing.
export const directMessages: DirectMessagesApi = {
  changes: new ChangeNotifier(),
  typingPeerIds: new Set(),
  sendChatMessage: () => Promise.resolve(),
  retryMessage: () => undefined,
  sendReaction: () => undefined,
  sendEditMessage: () => Promise.resolve(),
  sendDeleteMessage: () => undefined,
  sendReadReceipts: () => undefined,
  sendTypingIndicator: () => undefined,
};
