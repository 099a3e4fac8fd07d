import { log, peer8 } from "../../diagnostics/logger";
import { displayText } from "../../lib/display-text";
import { wire, type PeerMessageMap } from "../../network/protocol";
import { MESSAGE_TYPE_FILE_OFFER, MESSAGE_TYPE_TEXT, type ChatMessage } from "../../network/protocol/chat-message";
import { MAX_SYNC_KNOWN_IDS, MAX_SYNC_MESSAGES } from "../../network/protocol/limits";
import { receivedRecord } from "../direct-messages/receive-chat";
import { payloadOf } from "../message-store";
import { knownIdsWindow, recordsInRange, type IdRange } from "./catch-up-window";
import type { HistoryContext } from "./history-context";
import { fillPage, listBudget } from "./page-fill";

/**
 * Longer than any id we make. Catch-up leaves longer ids out both ways, so that the ids a request or
 * answer repeats as its range stay small beside the page.
 */
export const MAX_CATCH_UP_ID_LENGTH = 64;
// Room for the `until` a request adds once its window is cut: the id in JSON, every character escaped.
const UNTIL_ALLOWANCE = 6 * MAX_CATCH_UP_ID_LENGTH + 2;

type SyncRequest = PeerMessageMap["sync-request"];
type SyncResponse = PeerMessageMap["sync-response"];

function rangeOf(message: IdRange): IdRange {
  const range: IdRange = {};
  if (message.after !== undefined) range.after = message.after;
  if (message.until !== undefined) range.until = message.until;
  return range;
}

function* keep<T>(items: Iterable<T>, wanted: (item: T) => boolean): Generator<T> {
  for (const item of items) if (wanted(item)) yield item;
}

function* mapped<T, U>(items: Iterable<T>, map: (item: T) => U): Generator<U> {
  for (const item of items) yield map(item);
}

/**
 * Each side writes its own record of a file offer under its own id, so a peer's copy would show the
 * same file twice: offer records stay where they were written.
 */
const isOfferRecord = (message: ChatMessage) => message.messageType === MESSAGE_TYPE_FILE_OFFER;

/**
 * Message catch-up with a peer (any but a device of the user that replicates), in pages both ways: the
 * requester lists its ids one window of the id order at a time, and the answer to each window comes in
 * pages, each asked for once the one before has arrived, until nothing of the window is missing. A
 * request without a range, as older peers send, is the whole conversation; an answer without `more`
 * ends its range.
 */
export class MessageCatchUp {
  /** The range each peer was last asked for: only its answer moves the catch-up on. */
  private readonly asked = new Map<string, IdRange>();

  constructor(private readonly context: HistoryContext) {}

  /** Starts over from the first window; an answer to an earlier request no longer moves anything on. */
  request(peerId: string): void {
    this.ask(peerId, undefined);
  }

  /** Answers with one page of what the requester lacks in the range it asked about. */
  answer(peerId: string, request: SyncRequest): void {
    const { store, localPeerId } = this.context;
    const lists = [
      store.getConversation(localPeerId, peerId),
      ...this.context.sharedGroups(peerId).map((groupId) => store.getGroupConversation(groupId)),
    ];
    const range = rangeOf(request);
    const paged = range.after !== undefined || range.until !== undefined;
    const known = new Set(request.knownIds);
    const missing = keep(
      recordsInRange(lists, range),
      (message) =>
        message.id.length <= MAX_CATCH_UP_ID_LENGTH && !known.has(message.id) && !isOfferRecord(message) && !this.heldBack(message, peerId),
    );
    const envelope = { type: "sync-response", ...range };
    const page = fillPage(mapped(missing, payloadOf), {
      maxCount: MAX_SYNC_MESSAGES,
      maxBytes: listBudget(wire({ ...envelope, messages: [], more: true })),
    });
    // An unpaged request that misses nothing gets no answer, as older peers expect; a paged one always
    // does, so that the requester can go on to its next window.
    if (page.items.length === 0 && !paged) return;
    const response = page.full ? { ...envelope, messages: page.items, more: true } : { ...envelope, messages: page.items };
    this.context.links.channelTo(peerId).send(wire(response));
  }

  /** Keeps every entry of the conversations shared with the peer, then asks for what still follows. */
  receive(peerId: string, response: SyncResponse): void {
    const { store, localPeerId } = this.context;
    const groups = new Set(this.context.sharedGroups(peerId));
    const belongs = (m: ChatMessage) =>
      (m.senderPeerId === localPeerId && m.recipientPeerId === peerId) ||
      (m.senderPeerId === peerId && m.recipientPeerId === localPeerId) ||
      groups.has(m.recipientPeerId);
    const entries: ChatMessage[] = [];
    let lastId: string | undefined;
    for (const entry of response.messages) {
      if (entry.id.length > MAX_CATCH_UP_ID_LENGTH) continue;
      if (lastId === undefined || entry.id > lastId) lastId = entry.id;
      if (belongs(entry) && !isOfferRecord(entry)) entries.push(receivedRecord(entry, displayText(entry.senderName)));
    }
    // The page is stored in one write: one transaction instead of one per message.
    const added = store.addMessages(entries).length;
    const duplicates = entries.length - added;
    if (duplicates > 0) log.sync.info(`sync-response from ${peer8(peerId)}: ${added} new, ${duplicates} duplicate`);
    this.goOn(peerId, response, lastId);
  }

  /** An own text kept in the clear until the peer's key is known leaves only sealed, by the queue flush. */
  private heldBack(message: ChatMessage, peerId: string): boolean {
    const { localPeerId } = this.context;
    return (
      message.senderPeerId === localPeerId &&
      !message.encrypted &&
      message.messageType === MESSAGE_TYPE_TEXT &&
      peerId !== localPeerId &&
      !this.context.isBotPeer(peerId)
    );
  }

  private goOn(peerId: string, response: SyncResponse, lastId: string | undefined): void {
    const asked = this.asked.get(peerId);
    if (!asked || asked.after !== response.after || asked.until !== response.until) return;
    this.asked.delete(peerId);
    // More of this range follows the last entry; otherwise the next window starts where this one ended.
    const inRange = lastId !== undefined && (asked.until === undefined || lastId < asked.until);
    const next = response.more && inRange ? lastId : asked.until;
    if (next === undefined || (asked.after !== undefined && next <= asked.after)) return;
    this.ask(peerId, next);
  }

  private ask(peerId: string, after: string | undefined): void {
    const { store, localPeerId, links } = this.context;
    const peer = links.channelTo(peerId);
    this.asked.delete(peerId);
    if (!peer.isOpen) return;
    const ids = store
      .syncKnownIds(localPeerId, peerId, this.context.sharedGroups(peerId))
      .filter((id) => id.length <= MAX_CATCH_UP_ID_LENGTH)
      .sort();
    const envelope = { type: "sync-request", conversationWith: localPeerId, ...(after !== undefined && { after }) };
    const window = knownIdsWindow(ids, after, {
      maxCount: MAX_SYNC_KNOWN_IDS,
      maxBytes: listBudget(wire({ ...envelope, knownIds: [] })) - UNTIL_ALLOWANCE,
    });
    const range = rangeOf({ after, until: window.until });
    this.asked.set(peerId, range);
    if (!peer.send(wire({ ...envelope, knownIds: window.knownIds, ...(window.until !== undefined && { until: window.until }) }))) {
      this.asked.delete(peerId);
    }
  }
}
