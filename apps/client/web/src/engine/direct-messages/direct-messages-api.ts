import type { ChangeNotifier } from "../../lib/change-notifier";

/** The longest text (and edited text) a message may carry, in UTF-16 code units. */
export const MAX_MESSAGE_LENGTH = 5000;

export class MessageTooLongError extends Error {
  constructor(length: number) {
    super(`Message body is too long (${length} characters, max ${MAX_MESSAGE_LENGTH})`);
    this.name = "MessageTooLongError";
  }
}

/** What the views may do in a direct conversation; every operation takes the conversation's peer id first. */
export interface DirectMessagesApi {
  /** Fires whenever `typingPeerIds` changes. */
  readonly changes: ChangeNotifier;
  /** The peers currently shown as typing; a fresh set after every change. */
  readonly typingPeerIds: ReadonlySet<string>;
  /** Rejects with `MessageTooLongError` above the limit; nothing is stored or sent then. */
  sendChatMessage(peerId: string, text: string, replyTo?: string): Promise<void>;
  retryMessage(peerId: string, messageId: string): void;
  sendReaction(peerId: string, messageId: string, emoji: string): void;
  /** Rejects with `MessageTooLongError` above the limit. */
  sendEditMessage(peerId: string, messageId: string, newText: string): Promise<void>;
  sendDeleteMessage(peerId: string, messageId: string): void;
  sendReadReceipts(peerId: string): void;
  sendTypingIndicator(peerId: string, isTyping: boolean): void;
}
