import type { ChatMessage } from "../message-store";
import type { GroupRecord, GroupStore } from "./group-store";

/** What the views may do with groups; every message operation takes the group id first. */
export interface GroupMessagesApi {
  readonly store: GroupStore;
  /** The local user's peer id while the engine runs. */
  readonly localPeerId: string | null;
  /** Rejects with "no identity" before the engine runs. */
  createGroup(name: string, memberIds: readonly string[]): Promise<GroupRecord>;
  /** Rejects with `MessageTooLongError` above the limit; nothing is stored or sent then. */
  sendGroupMessage(groupId: string, text: string, replyTo?: string): Promise<void>;
  sendGroupReaction(groupId: string, messageId: string, emoji: string): void;
  /** Rejects with `MessageTooLongError` above the limit. */
  sendGroupEditMessage(groupId: string, messageId: string, newText: string): Promise<void>;
  sendGroupDeleteMessage(groupId: string, messageId: string): void;
  sendGroupReadReceipts(groupId: string): void;
  /** Only the group's creator may remove a member. */
  removeGroupMember(groupId: string, peerId: string): Promise<void>;
  leaveGroup(groupId: string): Promise<void>;
  /** Copies of the rows with readable bodies where the current key opens them; the others as stored. */
  decryptGroupMessages(groupId: string, messages: readonly ChatMessage[]): Promise<ChatMessage[]>;
}
