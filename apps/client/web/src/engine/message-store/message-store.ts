import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import { metrics } from "../../diagnostics/metrics";
import { ChangeNotifier } from "../../lib/change-notifier";
import { runWhenIdle } from "../../lib/run-when-idle";
import { MESSAGE_TYPE_FILE_OFFER, MESSAGE_TYPE_TEXT, type ChatMessage } from "../../network/protocol/chat-message";
import { BoundedMap, BoundedSet } from "./bounded-collections";
import { directConversationKey, groupConversationKey, otherParty } from "./conversation-key";
import { MessageCache } from "./message-cache";
import { decryptBatchFromPeer, MAX_DECRYPT_BATCH, type OpenedBody } from "./peer-decryption";
import { mapWithLimit } from "./map-with-limit";
import { oldestIdOf, recordsOfPage, type MessagePage } from "./message-page";
import { messageFromRow, payloadOf, type ChatMessageRow } from "./message-rows";
import { ReactionIndex } from "./reaction-index";
import { DELIVERY_DELIVERED, DELIVERY_READ, DELIVERY_SENT, StatusSets, type StatusName } from "./status-sets";

export const MAX_CACHED_MESSAGES = 50_000;
export const MAX_EVICTION_BATCH = 5000;
export const MAX_TOMBSTONES = 50_000;
export const MAX_DECRYPTED = 5000;
export const PERSIST_ATTEMPTS = 3;
/** The host refuses larger batches. */
export const MAX_ROWS_PER_WRITE = 2000;
export const EXPIRY_SWEEP_MS = 10_000;
/** The newest rows loaded at start before the first screen shows: more than a window of each conversation. */
export const FIRST_PAGE_ROWS = 2000;
/** The older history follows in pages this long (the host's limit). */
export const LATER_PAGE_ROWS = 10_000;
/**
 * Decryption batches waiting on the host at once: one opening while the next travels keeps the host
 * busy, and a command sent meanwhile (a new message) waits behind two batches at most, not behind a
 * whole long conversation.
 */
export const MAX_DECRYPT_BATCHES_PENDING = 2;
/** Search-index batches of new plaintexts waiting on the host at once, for the same reason. */
export const MAX_INDEX_BATCHES_PENDING = 2;
/** The host refuses larger search-index batches. */
export const MAX_INDEX_BATCH = 500;

export type MessageStatus = StatusName;

export interface SearchResult {
  messageId: string;
  snippet: string;
  senderName: string;
  timestamp: number;
}

/** Gives the verified X25519 key (hex) of a peer, or nothing when none is known. */
export type PeerKeyLookup = (peerId: string) => string | null | undefined | Promise<string | null | undefined>;

interface ReactionRow {
  messageId: string;
  emoji: string;
  peerId: string;
}

/** Whether a cached record already shows everything its stored row holds. */
function sameStoredFields(cached: ChatMessage, stored: ChatMessage): boolean {
  const keys = new Set([...Object.keys(cached), ...Object.keys(stored)] as (keyof ChatMessage)[]);
  keys.delete("deliveryStatus");
  for (const key of keys) if (cached[key] !== stored[key]) return false;
  return true;
}

/** One page of the stored history, newest first: the `limit` newest rows below `beforeId` (all when empty). */
function listPage(beforeId: string, limit: number): Promise<MessagePage> {
  return invoke<MessagePage>("db_get_messages_page", { beforeId, limit });
}

function sleep(ms: number): Promise<void> {
  return new Promise((done) => setTimeout(done, ms));
}

/**
 * The in-memory message history every view and flow reads and writes. Memory changes first; the
 * database follows in the background and a failed write never rolls memory back.
 */
export class MessageStore {
  /** Cache, conversation lists and status sets. */
  readonly messagesChanged = new ChangeNotifier();
  readonly reactionsChanged = new ChangeNotifier();
  readonly unreadChanged = new ChangeNotifier();
  /** A conversation appeared or went: fewer notices than every message change, for the lists of conversations. */
  readonly conversationsChanged = new ChangeNotifier();
  /** A write of this page reached the database (not one replication made): the user's other devices lack it. */
  readonly storedHere = new ChangeNotifier();

  private readonly cache: MessageCache;
  private readonly tombstones = new BoundedSet<string>(MAX_TOMBSTONES);
  private readonly statuses = new StatusSets();
  private readonly decrypted = new BoundedMap<string, string>(MAX_DECRYPTED);
  private readonly snapshots = new Map<string, { version: number; list: readonly ChatMessage[] }>();
  private readonly reactions = new ReactionIndex();
  private readonly displayNames = new Map<string, string>();
  private readonly disappearing = new Map<string, number>();
  private unread: ReadonlyMap<string, number> = new Map();
  private evictionPending = false;
  /** Raised by clearAllMessages, which also forgets tombstones, so that pending retries know to stop. */
  private clearings = 0;
  private expiryTimer: ReturnType<typeof setInterval> | null = null;
  private historyLoading = false;
  private historyLoaded: Promise<void> = Promise.resolve();
  private endHistoryLoad = () => {};
  private readonly background = new Set<Promise<unknown>>();

  constructor(private isGroup: (id: string) => boolean = () => false) {
    this.cache = new MessageCache(
      (id) => this.isGroup(id),
      () => this.conversationsChanged.notify(),
    );
  }

  /** Installed by the group logic; until then no id is a group. */
  setGroupLookup(isGroup: (id: string) => boolean): void {
    this.isGroup = isGroup;
  }

  // ---- adding and statuses

  addMessage(message: ChatMessage): boolean {
    if (!this.admit(message)) return false;
    this.messagesChanged.notify();
    this.inBackground(this.persist(message));
    this.indexIfPlain(message);
    return true;
  }

  /**
   * Many messages at once, as a catch-up page brings them: each kept or refused as `addMessage` would,
   * with one change notice and the rows written together. Returns the ones kept.
   */
  addMessages(messages: readonly ChatMessage[]): ChatMessage[] {
    const kept = messages.filter((message) => this.admit(message));
    if (kept.length === 0) return kept;
    this.messagesChanged.notify();
    for (let start = 0; start < kept.length; start += MAX_ROWS_PER_WRITE) {
      this.inBackground(this.persistTogether(kept.slice(start, start + MAX_ROWS_PER_WRITE)));
    }
    for (const message of kept) this.indexIfPlain(message);
    return kept;
  }

  markSent(id: string): void {
    this.statuses.markSent(id);
    this.messagesChanged.notify();
    this.command("db_mark_delivered", { id, status: DELIVERY_SENT }, "failed to persist delivery status:");
  }

  markDelivered(ids: readonly string[]): void {
    const changed = this.statuses.markDelivered(ids);
    if (changed.length === 0) return;
    this.messagesChanged.notify();
    this.command("db_mark_delivered_batch", { ids: changed, status: DELIVERY_DELIVERED }, "failed to persist delivered status:");
  }

  markRead(ids: readonly string[]): void {
    const changed = this.statuses.markRead(ids);
    if (changed.length === 0) return;
    this.messagesChanged.notify();
    this.command("db_mark_delivered_batch", { ids: changed, status: DELIVERY_READ }, "failed to persist read status:");
  }

  markFailed(id: string): void {
    this.statuses.setFailed(id, true);
    this.messagesChanged.notify();
  }

  clearFailed(id: string): void {
    this.statuses.setFailed(id, false);
    this.messagesChanged.notify();
  }

  /** Only the local user's own messages have a status; a note to self has none until it is sent. */
  getStatus(message: ChatMessage, localPeerId: string): MessageStatus | undefined {
    if (message.senderPeerId !== localPeerId) return undefined;
    const marked = this.statuses.strongest(message.id);
    if (marked) return marked;
    return message.recipientPeerId === localPeerId ? undefined : "queued";
  }

  getMessage(id: string): ChatMessage | undefined {
    return this.cache.get(id);
  }

  // ---- edits and deletions

  applyEdit(id: string, newBody: string, encrypted: boolean): boolean {
    const message = this.cache.get(id);
    if (!message) return false;
    const editedAt = Date.now();
    // A new object, so that views holding the old record see that it changed.
    this.cache.replace({ ...message, body: newBody, encrypted, edited: true, editedAt });
    this.messagesChanged.notify();
    this.command("db_edit_message", { id, newBody, encrypted, editedAt }, "failed to persist message edit:");
    return true;
  }

  /**
   * Replaces the plaintext body of a record queued before the peer's key was known by its ciphertext,
   * keeping the plaintext for display. Not an edit: nothing is marked edited. Gives the sealed record,
   * or nothing when the record is gone, already encrypted, or no longer holds `plaintext`.
   */
  sealMessage(id: string, plaintext: string, ciphertext: string): ChatMessage | undefined {
    const message = this.cache.get(id);
    if (!message || message.encrypted || message.body !== plaintext) return undefined;
    const sealed = { ...message, body: ciphertext, encrypted: true };
    this.cache.replace(sealed);
    this.decrypted.set(this.plaintextKey(sealed), plaintext);
    this.messagesChanged.notify();
    this.command("db_seal_message", { id, body: ciphertext }, "failed to persist sealed message:");
    return sealed;
  }

  deleteMessage(id: string): boolean {
    if (!this.cache.remove(id)) return false;
    this.forgetRemoved(id);
    this.messagesChanged.notify();
    this.command("db_delete_single_message", { id }, "failed to persist message deletion:");
    return true;
  }

  async clearConversation(localPeerId: string, peerId: string): Promise<void> {
    const all = this.cache.all();
    const doomed: string[] = [];
    for (let i = all.length - 1; i >= 0; i--) {
      const { id, senderPeerId: from, recipientPeerId: to } = all[i]!;
      if ((from === localPeerId && to === peerId) || (from === peerId && to === localPeerId)) doomed.push(id);
    }
    for (const id of doomed) {
      this.cache.remove(id);
      this.forgetRemoved(id);
    }
    if (doomed.length > 0) this.messagesChanged.notify();
    try {
      await invoke("db_delete_messages_for_peer", { peerId1: localPeerId, peerId2: peerId });
    } catch (error) {
      log.db.error("failed to delete messages for peer:", error);
    }
  }

  async clearAllMessages(): Promise<void> {
    this.clearings += 1;
    this.cache.clear();
    this.decrypted.clear();
    this.reactions.clear();
    this.statuses.clear();
    this.tombstones.clear();
    this.messagesChanged.notify();
    try {
      await invoke("db_clear_messages");
      await invoke("db_clear_deleted_messages");
    } catch (error) {
      log.db.error("failed to clear messages from database:", error);
    }
  }

  // ---- conversations

  getConversation(a: string, b: string): readonly ChatMessage[] {
    return this.snapshot(directConversationKey(a, b));
  }

  getGroupConversation(groupId: string): readonly ChatMessage[] {
    return this.snapshot(groupConversationKey(groupId));
  }

  queuedMessagesFor(localPeerId: string, peerId: string): ChatMessage[] {
    const list = this.cache.conversation(directConversationKey(localPeerId, peerId)) ?? [];
    return list.filter(
      (m) => m.senderPeerId === localPeerId && m.recipientPeerId === peerId && this.statuses.isPending(m.id),
    );
  }

  receivedIdsFrom(peerId: string, localPeerId: string): string[] {
    const list = this.cache.conversation(directConversationKey(localPeerId, peerId)) ?? [];
    return list
      .filter((m) => m.senderPeerId === peerId && m.recipientPeerId === localPeerId && m.messageType !== MESSAGE_TYPE_FILE_OFFER)
      .map((m) => m.id);
  }

  groupIdsBySender(groupId: string, localPeerId: string): Map<string, string[]> {
    const bySender = new Map<string, string[]>();
    for (const m of this.cache.conversation(groupConversationKey(groupId)) ?? []) {
      if (m.senderPeerId === localPeerId || m.messageType === MESSAGE_TYPE_FILE_OFFER) continue;
      let ids = bySender.get(m.senderPeerId);
      if (!ids) bySender.set(m.senderPeerId, (ids = []));
      ids.push(m.id);
    }
    return bySender;
  }

  /** The other party of every direct conversation of the local user; a sender-and-group pair is not one. */
  conversationPeers(localPeerId: string): string[] {
    const peers: string[] = [];
    for (const key of this.cache.conversationKeys()) {
      const other = otherParty(key, localPeerId);
      if (other !== null && !this.isGroup(other)) peers.push(other);
    }
    return peers;
  }

  syncKnownIds(localPeerId: string, peerId: string, groupIds: readonly string[]): string[] {
    const seen = new Set<string>();
    const ids: string[] = [];
    for (const list of this.syncLists(localPeerId, peerId, groupIds)) {
      for (const { id } of list) {
        if (seen.has(id)) continue;
        seen.add(id);
        ids.push(id);
      }
    }
    return ids;
  }

  syncMissingMessages(localPeerId: string, peerId: string, knownIds: readonly string[], groupIds: readonly string[]): ChatMessage[] {
    const skip = new Set(knownIds);
    const missing: ChatMessage[] = [];
    for (const list of this.syncLists(localPeerId, peerId, groupIds)) {
      for (const message of list) {
        if (skip.has(message.id)) continue;
        skip.add(message.id);
        missing.push(message);
      }
    }
    return missing;
  }

  // ---- unread counts and disappearing durations

  incrementUnread(conversationId: string): void {
    const next = new Map(this.unread);
    next.set(conversationId, (next.get(conversationId) ?? 0) + 1);
    this.unread = next;
    this.unreadChanged.notify();
  }

  clearUnread(conversationId: string): void {
    if (!this.unread.has(conversationId)) return;
    const next = new Map(this.unread);
    next.delete(conversationId);
    this.unread = next;
    this.unreadChanged.notify();
  }

  unreadCounts(): ReadonlyMap<string, number> {
    return this.unread;
  }

  recordDisappearingDuration(peerId: string, duration: number): void {
    if (duration > 0) this.disappearing.set(peerId, duration);
    else this.disappearing.delete(peerId);
  }

  disappearingDurationOf(peerId: string): number | undefined {
    return this.disappearing.get(peerId);
  }

  // ---- reactions

  addReaction(messageId: string, emoji: string, peerId: string): boolean {
    if (!this.reactions.add(messageId, emoji, peerId)) return false;
    this.reactionsChanged.notify();
    this.command("db_add_reaction", { messageId, emoji, peerId }, "failed to persist reaction:");
    return true;
  }

  removeReaction(messageId: string, emoji: string, peerId: string): boolean {
    if (!this.reactions.remove(messageId, emoji, peerId)) return false;
    this.reactionsChanged.notify();
    this.command("db_remove_reaction", { messageId, emoji, peerId }, "failed to persist reaction removal:");
    return true;
  }

  hasReacted(messageId: string, emoji: string, peerId: string): boolean {
    return this.reactions.has(messageId, emoji, peerId);
  }

  reactionsOf(messageId: string): Map<string, string[]> | undefined {
    return this.reactions.of(messageId);
  }

  // ---- display names

  rememberDisplayName(peerId: string, name: string): void {
    if (name) this.displayNames.set(peerId, name);
  }

  displayNameOf(peerId: string): string | undefined {
    const known = this.displayNames.get(peerId);
    if (known) return known;
    const all = this.cache.all();
    for (let i = all.length - 1; i >= 0; i--) {
      const message = all[i]!;
      if (message.senderPeerId === peerId && message.senderName) return message.senderName;
    }
    return undefined;
  }

  labelOf(peerId: string): string {
    return this.displayNameOf(peerId) ?? `Unknown (${peerId.slice(-6)})`;
  }

  // ---- decryption and search

  /** The plaintext cache key: an edit changes it, so the old plaintext can no longer be found. */
  private plaintextKey(message: ChatMessage): string {
    return message.edited ? `${message.id}:${message.editedAt ?? 0}` : message.id;
  }

  cachedPlaintext(message: ChatMessage): string | undefined {
    return this.decrypted.get(this.plaintextKey(message));
  }

  cacheDecrypted(message: ChatMessage, plaintext: string): void {
    this.decrypted.set(this.plaintextKey(message), plaintext);
    this.indexForSearch(message.id, plaintext, message.senderName ?? "", message.timestamp);
  }

  async decryptConversation(localPeerId: string, peerId: string, peerKey: PeerKeyLookup): Promise<ChatMessage[]> {
    return this.decryptMessages(localPeerId, this.getConversation(localPeerId, peerId), peerKey);
  }

  /**
   * Copies of the given direct messages with readable bodies where possible; the others as stored.
   * Sealed bodies go to the host in batches, one peer's at a time.
   */
  async decryptMessages(localPeerId: string, messages: readonly ChatMessage[], peerKey: PeerKeyLookup): Promise<ChatMessage[]> {
    const shown = [...messages];
    const sealedByPeer = new Map<string, number[]>();
    messages.forEach((message, index) => {
      if (!message.encrypted) return;
      const cached = this.cachedPlaintext(message);
      if (cached !== undefined) {
        shown[index] = { ...message, body: cached };
        return;
      }
      const other = message.senderPeerId === localPeerId ? message.recipientPeerId : message.senderPeerId;
      const indexes = sealedByPeer.get(other);
      if (indexes) indexes.push(index);
      else sealedByPeer.set(other, [index]);
    });
    const fresh: [ChatMessage, string][] = [];
    const batches = await this.decryptionBatches(sealedByPeer, peerKey);
    await mapWithLimit(batches, MAX_DECRYPT_BATCHES_PENDING, async ({ peerId, key, indexes }) => {
      let opened: OpenedBody[];
      try {
        opened = await decryptBatchFromPeer(key, peerId, indexes.map((index) => messages[index]!.body));
      } catch (error) {
        log.crypto.warn("failed to decrypt message", error, `(a batch of ${indexes.length})`);
        return;
      }
      const failures: string[] = [];
      indexes.forEach((index, position) => {
        const result = opened[position];
        const message = messages[index]!;
        if (!result || !("text" in result) || typeof result.text !== "string") {
          failures.push(result && "error" in result ? String(result.error) : "no answer");
          return;
        }
        this.decrypted.set(this.plaintextKey(message), result.text);
        fresh.push([message, result.text]);
        shown[index] = { ...message, body: result.text };
      });
      if (failures.length > 0) log.crypto.warn("failed to decrypt message", failures[0], `(${failures.length} of the batch)`);
    });
    this.inBackground(this.indexDecrypted(fresh));
    return shown;
  }

  /** The sealed rows of each peer whose key is known, cut into batches the host opens at once. */
  private async decryptionBatches(sealedByPeer: ReadonlyMap<string, number[]>, peerKey: PeerKeyLookup) {
    const batches: { peerId: string; key: string; indexes: number[] }[] = [];
    for (const [peerId, indexes] of sealedByPeer) {
      let key: string | null | undefined;
      try {
        key = await peerKey(peerId);
      } catch (error) {
        log.crypto.warn("failed to decrypt message", error);
        continue;
      }
      if (!key) continue;
      for (let start = 0; start < indexes.length; start += MAX_DECRYPT_BATCH) {
        batches.push({ peerId, key, indexes: indexes.slice(start, start + MAX_DECRYPT_BATCH) });
      }
    }
    return batches;
  }

  indexForSearch(id: string, body: string, senderName: string, timestamp: number): void {
    this.inBackground(this.index(id, body, senderName, timestamp));
  }

  async searchMessages(query: string, limit: number): Promise<SearchResult[]> {
    if (query.trim() === "") return [];
    try {
      return await invoke<SearchResult[]>("db_search_messages", { query, limit });
    } catch (error) {
      log.db.error("failed to search messages:", error);
      return [];
    }
  }

  // ---- loading

  /**
   * Loads the stored history newest first: the first page is shown at once, the older pages join the
   * store without a notice each (views keep their snapshot meanwhile) and one notice shows them all.
   * The next page is asked for before a page's rows go in, so that the host reads while the page inserts.
   */
  async loadAllMessages(): Promise<void> {
    this.historyLoading = true;
    this.historyLoaded = new Promise<void>((done) => (this.endHistoryLoad = done));
    await this.loadTombstones();
    try {
      let loaded = 0;
      let limit = FIRST_PAGE_ROWS;
      let next = listPage("", limit);
      for (let first = true; ; first = false) {
        const page = await next;
        loaded += page.rows.length;
        const beforeId = page.rows.length < limit ? undefined : oldestIdOf(page);
        if (beforeId !== undefined) next = listPage(beforeId, (limit = LATER_PAGE_ROWS));
        this.insertLoadedPage(page, !first);
        if (beforeId === undefined) break;
        if (first) this.messagesChanged.notify();
      }
      this.finishHistoryLoad();
      this.checkEviction();
      this.messagesChanged.notify();
      log.db.info(`loaded ${loaded} messages from SQLite`);
    } catch (error) {
      this.finishHistoryLoad();
      log.db.error("failed to load messages from SQLite:", error);
    }
    await this.loadReactions();
    this.startExpirySweep();
  }

  /**
   * While the stored history still loads, work that can wait (decrypting older rows, search-index
   * writes) should: the host answers in order, and each such call holds up the pages behind it.
   */
  get loadingHistory(): boolean {
    return this.historyLoading;
  }

  private finishHistoryLoad(): void {
    this.historyLoading = false;
    this.endHistoryLoad();
  }

  /**
   * Shows the listed records as the database holds them now that replication wrote them: a new one in
   * its place by id (older than the newest one too), a changed one replaced, and one the database no
   * longer holds removed for good.
   */
  async showStored(ids: readonly string[]): Promise<void> {
    if (ids.length === 0) return;
    let rows: ChatMessageRow[];
    try {
      rows = await invoke<ChatMessageRow[]>("db_get_messages_by_ids", { ids });
    } catch (error) {
      log.db.error("failed to load replicated messages from SQLite:", error);
      return;
    }
    const stored = new Map(rows.map((row) => [row.id, row]));
    let changed = false;
    for (const id of ids) {
      if (stored.has(id) || !this.cache.has(id)) continue;
      this.cache.remove(id);
      this.forgetRemoved(id);
      changed = true;
    }
    for (const row of rows) {
      const cached = this.cache.get(row.id);
      const fresh = messageFromRow(row);
      if (!cached || sameStoredFields(cached, fresh)) continue;
      // A row that arrived in parts may only now name its sender and recipient: it moves conversation.
      this.cache.remove(row.id);
      this.cache.insert(fresh);
      this.statuses.restore(row.id, row.deliveryStatus);
      changed = true;
    }
    if (this.insertLoaded(rows) > 0) {
      this.checkEviction();
      changed = true;
    }
    if (changed) this.messagesChanged.notify();
  }

  /** Shows the reactions of the listed messages as the database holds them now. */
  async showStoredReactions(messageIds: readonly string[]): Promise<void> {
    if (messageIds.length === 0) return;
    try {
      const rows = await invoke<ReactionRow[]>("db_get_all_reactions");
      const wanted = new Set(messageIds);
      for (const id of wanted) this.reactions.forget(id);
      for (const row of rows) if (wanted.has(row.messageId)) this.reactions.add(row.messageId, row.emoji, row.peerId);
      this.reactionsChanged.notify();
    } catch (error) {
      log.db.error("failed to load replicated reactions", error);
    }
  }

  /** Deletes expired disappearing messages every ten seconds; started once. */
  startExpirySweep(): void {
    if (this.expiryTimer !== null) return;
    this.expiryTimer = setInterval(() => this.sweepExpired(), EXPIRY_SWEEP_MS);
  }

  stopExpirySweep(): void {
    if (this.expiryTimer !== null) clearInterval(this.expiryTimer);
    this.expiryTimer = null;
  }

  /** Resolves once every background write started so far has finished (for orderly shutdown and tests). */
  async settled(): Promise<void> {
    while (this.background.size > 0) await Promise.allSettled([...this.background]);
  }

  get cachedCount(): number {
    return this.cache.size;
  }

  // ---- internals

  private snapshot(key: string): readonly ChatMessage[] {
    const version = this.messagesChanged.version;
    const memo = this.snapshots.get(key);
    if (memo && memo.version === version) return memo.list;
    const list = Object.freeze([...(this.cache.conversation(key) ?? [])]);
    this.snapshots.set(key, { version, list });
    return list;
  }

  private *syncLists(localPeerId: string, peerId: string, groupIds: readonly string[]): Generator<readonly ChatMessage[]> {
    yield this.cache.conversation(directConversationKey(localPeerId, peerId)) ?? [];
    for (const groupId of groupIds) yield this.cache.conversation(groupConversationKey(groupId)) ?? [];
  }

  private forgetRemoved(id: string): void {
    this.decrypted.delete(id);
    this.reactions.forget(id);
    this.statuses.forget(id);
    this.tombstones.add(id);
  }

  /** Enters the listed rows that are neither cached nor deleted here, with their statuses; returns how many. */
  private insertLoaded(rows: readonly ChatMessageRow[]): number {
    const fresh = rows.filter((row) => !this.cache.has(row.id) && !this.tombstones.has(row.id));
    this.cache.insertAll(fresh.map(messageFromRow));
    for (const row of fresh) this.statuses.restore(row.id, row.deliveryStatus);
    return fresh.length;
  }

  /** Enters a page's records that are neither cached nor deleted here; an older page's statuses go behind. */
  private insertLoadedPage(page: MessagePage, older: boolean): void {
    const fresh = recordsOfPage(page, (id) => this.cache.has(id) || this.tombstones.has(id));
    this.cache.insertAll(fresh);
    if (older) this.statuses.restoreOlder(fresh);
    else for (const { id, deliveryStatus } of fresh) this.statuses.restore(id, deliveryStatus ?? 0);
  }

  private async loadTombstones(): Promise<void> {
    try {
      const pruned = await invoke<number>("db_prune_deleted_ids", { maxKeep: MAX_TOMBSTONES });
      if (pruned > 0) log.db.info(`pruned ${pruned} stale deleted message IDs`);
      const ids = await invoke<string[]>("db_get_deleted_message_ids");
      for (const id of ids) this.tombstones.add(id);
      log.db.info(`loaded ${ids.length} deleted message IDs`);
    } catch (error) {
      log.db.warn("failed to load deleted message IDs:", error);
    }
  }

  private async loadReactions(): Promise<void> {
    try {
      const rows = await invoke<ReactionRow[]>("db_get_all_reactions");
      for (const row of rows) this.reactions.add(row.messageId, row.emoji, row.peerId);
      if (rows.length > 0) this.reactionsChanged.notify();
      log.db.info(`loaded ${rows.length} reactions`);
    } catch (error) {
      log.db.error("failed to load reactions", error);
    }
  }

  /** Into the cache unless held already or deleted; false for a message that is not kept. */
  private admit(message: ChatMessage): boolean {
    if (this.cache.has(message.id)) {
      metrics.increment("messages.duplicate");
      return false;
    }
    if (this.tombstones.has(message.id)) return false;
    this.cache.insert(message);
    this.checkEviction();
    metrics.increment("messages.received");
    return true;
  }

  private indexIfPlain(message: ChatMessage): void {
    if (!message.encrypted && message.messageType === MESSAGE_TYPE_TEXT) {
      this.indexForSearch(message.id, message.body, message.senderName ?? "", message.timestamp);
    }
  }

  /** One write for the lot; when it fails, each row is written on its own, with its retries. */
  private async persistTogether(messages: readonly ChatMessage[]): Promise<void> {
    try {
      await invoke("db_add_messages", { messages: messages.map(payloadOf) });
    } catch (error) {
      log.db.warn("failed to persist messages together, storing them one by one:", error);
      await Promise.all(messages.map((message) => this.persist(message)));
    }
  }

  private async persist(message: ChatMessage): Promise<void> {
    const clearingsAtStart = this.clearings;
    for (let attempt = 1; ; attempt++) {
      // A retry writes the record as it is now; one deleted or cleared meanwhile must not come back.
      if (attempt > 1 && (this.tombstones.has(message.id) || this.clearings !== clearingsAtStart)) return;
      const record = this.cache.get(message.id) ?? message;
      try {
        await invoke("db_add_message", { message: payloadOf(record) });
        this.storedHere.notify();
        if (attempt > 1) this.replayChangesMadeWhileUnstored(record);
        return;
      } catch (error) {
        if (attempt < PERSIST_ATTEMPTS) {
          log.db.warn(`persist failed (attempt ${attempt}/${PERSIST_ATTEMPTS}), retrying:`, error);
          await sleep(1000 * attempt);
          continue;
        }
        log.db.error(`failed to persist message after ${PERSIST_ATTEMPTS} attempts:`, error);
        metrics.increment("messages.persist_failed");
        this.markFailed(message.id);
        return;
      }
    }
  }

  /**
   * Edits and statuses written while the row did not exist yet changed nothing in the database;
   * once a retry has stored the row, they are written again.
   */
  private replayChangesMadeWhileUnstored(record: ChatMessage): void {
    if (record.edited) {
      const { id, body: newBody, encrypted, editedAt } = record;
      this.command("db_edit_message", { id, newBody, encrypted, editedAt: editedAt ?? 0 }, "failed to persist message edit:");
    }
    const level = this.statuses.level(record.id);
    if (level > 0) this.command("db_mark_delivered", { id: record.id, status: level }, "failed to persist delivery status:");
  }

  private checkEviction(): void {
    if (this.cache.size <= MAX_CACHED_MESSAGES || this.evictionPending) return;
    this.evictionPending = true;
    runWhenIdle(() => {
      this.evictionPending = false;
      this.evictOldest();
    });
  }

  private evictOldest(): void {
    const surplus = Math.min(MAX_EVICTION_BATCH, this.cache.size - MAX_CACHED_MESSAGES);
    if (surplus <= 0) return;
    for (const { id } of this.cache.removeOldest(surplus)) this.statuses.forget(id);
    log.db.info(`evicted ${surplus} oldest messages from memory cache`);
    this.messagesChanged.notify();
  }

  private sweepExpired(): void {
    const now = Date.now();
    const expired = this.cache
      .all()
      .filter((m) => typeof m.expiresAt === "number" && m.expiresAt > 0 && m.expiresAt <= now)
      .map((m) => m.id);
    for (const id of expired) this.deleteMessage(id);
  }

  private index(id: string, body: string, senderName: string, timestamp: number): Promise<unknown> {
    return invoke("db_index_message", { message: { messageId: id, plaintextBody: body, senderName, timestamp } }).catch(
      (error: unknown) => log.db.error("failed to index message for search:", error),
    );
  }

  /**
   * Indexes a conversation's new plaintexts once all of it is readable and the stored history has
   * loaded, so that these writes hold up neither; a record deleted or edited meanwhile is left out.
   * One host call (and one transaction) per batch, not one per message.
   */
  private async indexDecrypted(decrypted: readonly [ChatMessage, string][]): Promise<unknown> {
    await this.historyLoaded;
    const batches: [ChatMessage, string][][] = [];
    for (let start = 0; start < decrypted.length; start += MAX_INDEX_BATCH) {
      batches.push(decrypted.slice(start, start + MAX_INDEX_BATCH));
    }
    return mapWithLimit(batches, MAX_INDEX_BATCHES_PENDING, (batch) => {
      const messages = batch
        .filter(([message]) => this.cache.get(message.id) === message)
        .map(([message, plaintext]) => ({
          messageId: message.id,
          plaintextBody: plaintext,
          senderName: message.senderName ?? "",
          timestamp: message.timestamp,
        }));
      if (messages.length === 0) return Promise.resolve();
      return invoke("db_index_messages", { messages }).catch((error: unknown) =>
        log.db.error("failed to index message for search:", error),
      );
    });
  }

  /** A background command whose failure is logged, never thrown. */
  private command(name: string, args: Record<string, unknown>, failure: string): void {
    this.inBackground(
      invoke(name, args).then(
        () => this.storedHere.notify(),
        (error: unknown) => log.db.error(failure, error),
      ),
    );
  }

  private inBackground(task: Promise<unknown>): void {
    this.background.add(task);
    void task.finally(() => this.background.delete(task));
  }
}

/** The one store of the page. */
export const messageStore = new MessageStore();
