import type { ChatMessage } from "../../network/protocol/chat-message";
import { directConversationKey, groupConversationKey } from "./conversation-key";
import { lowerBound, mergeSorted, removeSorted } from "./sorted-messages";

/**
 * The cached records: one list sorted by id, an id map, and one sorted list per conversation.
 * A record sits in the list of its sender and recipient pair and, for a group message, in the group's list.
 */
export class MessageCache {
  private readonly sorted: ChatMessage[] = [];
  private readonly byId = new Map<string, ChatMessage>();
  private readonly conversations = new Map<string, ChatMessage[]>();

  /** `onConversationsChanged` runs whenever a conversation gets its first record or loses its last. */
  constructor(
    private readonly isGroup: (id: string) => boolean,
    private readonly onConversationsChanged: () => void = () => {},
  ) {}

  get size(): number {
    return this.sorted.length;
  }

  has(id: string): boolean {
    return this.byId.has(id);
  }

  get(id: string): ChatMessage | undefined {
    return this.byId.get(id);
  }

  /** Every record, oldest first. Read-only: the cache keeps mutating it. */
  all(): readonly ChatMessage[] {
    return this.sorted;
  }

  newest(): ChatMessage | undefined {
    return this.sorted[this.sorted.length - 1];
  }

  conversation(key: string): readonly ChatMessage[] | undefined {
    return this.conversations.get(key);
  }

  conversationKeys(): IterableIterator<string> {
    return this.conversations.keys();
  }

  insert(message: ChatMessage): void {
    this.insertAll([message]);
  }

  /**
   * Inserts the records (none cached yet), each list merged with its share of them at once: loading
   * pages of older history costs one pass per list, not one shift of it per record.
   */
  insertAll(messages: readonly ChatMessage[]): void {
    const batch = isAscending(messages) ? messages : [...messages].sort((a, b) => (a.id < b.id ? -1 : 1));
    // The lists of each sender and recipient pair found once per batch, not once per record.
    const pairLists = new Map<string, Map<string, ChatMessage[][]>>();
    const additions = new Map<string, ChatMessage[]>();
    const listOf = (key: string) => {
      let list = additions.get(key);
      if (!list) additions.set(key, (list = []));
      return list;
    };
    for (const message of batch) {
      const { senderPeerId: sender, recipientPeerId: recipient } = message;
      this.byId.set(message.id, message);
      let byRecipient = pairLists.get(sender);
      if (!byRecipient) pairLists.set(sender, (byRecipient = new Map<string, ChatMessage[][]>()));
      let lists = byRecipient.get(recipient);
      if (!lists) {
        lists = [listOf(directConversationKey(sender, recipient))];
        if (this.isGroup(recipient)) lists.push(listOf(groupConversationKey(recipient)));
        byRecipient.set(recipient, lists);
      }
      for (const list of lists) list.push(message);
    }
    mergeSorted(this.sorted, batch);
    let created = false;
    for (const [key, list] of additions) {
      let existing = this.conversations.get(key);
      if (!existing) {
        this.conversations.set(key, (existing = []));
        created = true;
      }
      mergeSorted(existing, list);
    }
    if (created) this.onConversationsChanged();
  }

  /** Puts a changed copy of a cached record in its place everywhere (same id). */
  replace(message: ChatMessage): void {
    if (!this.byId.has(message.id)) return;
    this.byId.set(message.id, message);
    for (const list of [this.sorted, ...this.possibleKeysOf(message).map((key) => this.conversations.get(key))]) {
      if (!list) continue;
      const index = lowerBound(list, message.id);
      if (list[index]?.id === message.id) list[index] = message;
    }
  }

  remove(id: string): ChatMessage | undefined {
    const message = this.byId.get(id);
    if (!message) return undefined;
    this.byId.delete(id);
    removeSorted(this.sorted, id);
    this.removeFromConversations(message);
    return message;
  }

  /** Removes the `count` oldest records; in every conversation list they form its front. */
  removeOldest(count: number): ChatMessage[] {
    const removed = this.sorted.splice(0, count);
    const removedIds = new Set<string>();
    const touched = new Set<string>();
    for (const message of removed) {
      removedIds.add(message.id);
      this.byId.delete(message.id);
      for (const key of this.possibleKeysOf(message)) touched.add(key);
    }
    let emptied = false;
    for (const key of touched) {
      const list = this.conversations.get(key);
      if (!list) continue;
      let front = 0;
      while (front < list.length && removedIds.has(list[front]!.id)) front++;
      list.splice(0, front);
      if (list.length === 0) emptied = this.conversations.delete(key);
    }
    if (emptied) this.onConversationsChanged();
    return removed;
  }

  clear(): void {
    const hadConversations = this.conversations.size > 0;
    this.sorted.length = 0;
    this.byId.clear();
    this.conversations.clear();
    if (hadConversations) this.onConversationsChanged();
  }

  /** A group may have become known or gone since insertion, so removal looks in both lists. */
  private possibleKeysOf(message: ChatMessage): string[] {
    return [directConversationKey(message.senderPeerId, message.recipientPeerId), groupConversationKey(message.recipientPeerId)];
  }

  private removeFromConversations(message: ChatMessage): void {
    let emptied = false;
    for (const key of this.possibleKeysOf(message)) {
      const list = this.conversations.get(key);
      if (list && removeSorted(list, message.id) && list.length === 0) emptied = this.conversations.delete(key);
    }
    if (emptied) this.onConversationsChanged();
  }
}

function isAscending(messages: readonly ChatMessage[]): boolean {
  for (let i = 1; i < messages.length; i++) if (!(messages[i - 1]!.id < messages[i]!.id)) return false;
  return true;
}
