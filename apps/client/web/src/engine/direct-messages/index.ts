import { keyTrust } from "../contacts/key-trust";
import { historySync } from "../history-sync";
import { messageStore } from "../message-store";
import { notifier } from "../presence/notifier";
import { presenceTracker } from "../presence/presence-tracker";
import { DirectMessages } from "./direct-messages";

export { MAX_MESSAGE_LENGTH, MessageTooLongError, type DirectMessagesApi } from "./direct-messages-api";
export { DirectMessages } from "./direct-messages";
export { installDirectMessages, type LocalUser } from "./install-direct-messages";
export { TypingTracker, TYPING_TIMEOUT_MS } from "./typing-tracker";

/** The app's one direct-messages feature. */
export const directMessages = new DirectMessages({
  store: messageStore,
  keys: keyTrust,
  isBotPeer: (peerId) => presenceTracker.isBotPeer(peerId),
  alerts: {
    notifyMessage: (title, text) => void notifier.notifyMessage(title, text),
    playMessageSound: () => notifier.playMessageSound(),
  },
  nudgeOwnDevices: () => historySync.pushToOwnDevices(),
});
