import { invoke } from "../../bridge/invoke";
import { log, peer8 } from "../../diagnostics/logger";
import { wire, type PeerMessageMap } from "../../network/protocol";
import { checkReceivedChanges, MAX_CHANGES_PER_RESPONSE, type CheckedChanges, type CrChange } from "./change-checks";
import type { HistoryContext } from "./history-context";
import { fillPage, listBudget } from "./page-fill";
import { showReplicated } from "./replicated-rows";
import { sameSite } from "./replication-states";

type CrSyncRequest = PeerMessageMap["cr-sync-request"];
type CrSyncResponse = PeerMessageMap["cr-sync-response"];

/** Where an answer starts in the answering database's feed; without `sinceSeq`, after all of `sinceVersion`. */
export interface FeedCursor {
  sinceVersion: number;
  sinceSeq?: number;
}

interface ChangePage {
  changes: CrChange[];
  more: boolean;
}

function cursorFields(cursor: FeedCursor): FeedCursor {
  return cursor.sinceSeq === undefined ? { sinceVersion: cursor.sinceVersion } : { sinceVersion: cursor.sinceVersion, sinceSeq: cursor.sinceSeq };
}

/** Pages received ahead of the one being applied before the next request waits; bounds memory to a few pages. */
const MAX_PAGES_WAITING = 2;

/** One run of requests to a peer, from its first cursor until an answer says nothing more follows. */
interface Exchange {
  /** The cursor of the request whose answer is awaited. */
  awaiting: FeedCursor | null;
  /** The next request, held back while enough pages wait to be applied. */
  held: FeedCursor | null;
  /** Pages of this exchange received and not yet applied. */
  waiting: number;
  /** A page failed to apply, a newer exchange replaced this one, or another database answered: nothing more moves on. */
  ended: boolean;
}

const sameCursor = (a: FeedCursor, b: { sinceVersion?: number; sinceSeq?: number }) =>
  a.sinceVersion === b.sinceVersion && a.sinceSeq === b.sinceSeq;

/**
 * Replication between the devices of one identity through the change feed, one page per message.
 * The requester asks for the next page as soon as one arrives, from just after its last change, and
 * applies pages one after another in the order they came; after each it records as the peer's cursor
 * the newest version of the peer's own feed of which it has every change. Only an answer that repeats
 * the cursor last asked for moves an exchange on: answers to earlier requests are applied and end
 * there, so two exchanges never run side by side.
 */
export class Replication {
  private readonly exchanges = new Map<string, Exchange>();
  /** The end of each peer's queue of pages to apply. */
  private readonly applying = new Map<string, Promise<void>>();

  constructor(
    private readonly context: HistoryContext,
    private readonly fallBack: (peerId: string) => void,
  ) {}

  /** Starts an exchange from the cursor, replacing any earlier one; nothing without a local site id or an open link. */
  start(peerId: string, cursor: FeedCursor): void {
    const previous = this.exchanges.get(peerId);
    if (previous) previous.ended = true;
    const exchange: Exchange = { awaiting: null, held: null, waiting: 0, ended: false };
    this.exchanges.set(peerId, exchange);
    this.ask(peerId, exchange, cursor);
  }

  async answer(peerId: string, request: CrSyncRequest): Promise<void> {
    const { states, links } = this.context;
    const state = states.ensure(peerId);
    if (state.siteId && !sameSite(state.siteId, request.siteId)) {
      // Another database answers to this peer id now (another device, or a restored copy): the cursor
      // counted the old one's versions, so an exchange with it starts over.
      states.update(peerId, { siteId: request.siteId, lastSeenVersion: 0 });
      if (this.exchanges.get(peerId)?.ended === false) this.start(peerId, { sinceVersion: 0 });
    } else if (state.siteId !== request.siteId) {
      states.update(peerId, { ...state, siteId: request.siteId });
    }
    const echo = { siteId: states.localSiteId ?? "", ...cursorFields(request) };
    const envelope = { type: "cr-sync-response", dbVersion: 0, ...echo };
    let page: ChangePage;
    try {
      page = await this.readPage(request.siteId, cursorFields(request), listBudget(wire({ ...envelope, changes: [], more: true })));
    } catch (error) {
      log.sync.warn("failed to get changes:", error);
      this.fallBack(peerId);
      return;
    }
    // A first request that finds nothing new gets no answer, as older peers expect; a later page is
    // always answered, so that the requester learns the exchange has ended.
    if (page.changes.length === 0 && request.sinceSeq === undefined) return;
    const response = page.more ? { ...envelope, changes: page.changes, more: true } : { ...envelope, changes: page.changes };
    links.channelTo(peerId).send(wire(response));
  }

  async receive(peerId: string, response: CrSyncResponse): Promise<void> {
    if (response.changes.length > MAX_CHANGES_PER_RESPONSE) {
      log.sync.warn(`rejected oversized cr-sync-response (${response.changes.length} changes) from ${peer8(peerId)}`);
      return;
    }
    const checked = checkReceivedChanges(response.changes, peerId);
    const more = response.more || checked.cut;
    const owner = this.answeredExchange(peerId, response);
    if (owner && more && checked.last) {
      const next = { sinceVersion: checked.last.dbVersion, sinceSeq: checked.last.seq };
      if (owner.waiting < MAX_PAGES_WAITING) this.ask(peerId, owner, next);
      else owner.held = next;
    }
    if (owner) owner.waiting += 1;
    await this.inOrder(peerId, () => this.apply(peerId, { response, checked, more, owner }));
  }

  /** The exchange this response answers, if it answers the request last sent and comes from the same database. */
  private answeredExchange(peerId: string, response: CrSyncResponse): Exchange | null {
    const exchange = this.exchanges.get(peerId);
    if (!exchange || exchange.ended || !exchange.awaiting || !sameCursor(exchange.awaiting, response)) return null;
    exchange.awaiting = null;
    const state = this.context.states.ensure(peerId);
    if (response.siteId !== undefined && state.siteId && !sameSite(state.siteId, response.siteId)) {
      // The cursor counted another database's versions: start over with this one.
      this.context.states.update(peerId, { siteId: response.siteId, lastSeenVersion: 0 });
      this.start(peerId, { sinceVersion: 0 });
      return null;
    }
    return exchange;
  }

  private async apply(peerId: string, page: { response: CrSyncResponse; checked: CheckedChanges; more: boolean; owner: Exchange | null }): Promise<void> {
    const { response, checked, more, owner } = page;
    if (owner) owner.waiting -= 1;
    if (checked.accepted.length > 0) {
      try {
        await invoke("db_apply_changes", { changes: checked.accepted });
      } catch (error) {
        log.sync.warn("failed to apply changes:", error);
        if (owner) owner.ended = true;
        return;
      }
      await showReplicated(this.context.store, checked.accepted);
    }
    if (owner && !owner.ended) {
      await this.record(peerId, response, checked, more);
      if (owner.held && owner.waiting < MAX_PAGES_WAITING) {
        this.ask(peerId, owner, owner.held);
        owner.held = null;
      }
    }
  }

  /** Within an unfinished exchange the page's last version may go on; the versions before it are whole. */
  private async record(peerId: string, response: CrSyncResponse, checked: CheckedChanges, more: boolean): Promise<void> {
    const { states } = this.context;
    const state = states.ensure(peerId);
    const reached = more ? (checked.last ? checked.last.dbVersion - 1 : undefined) : checked.highestVersion;
    const next = { siteId: response.siteId ?? state.siteId, lastSeenVersion: Math.max(state.lastSeenVersion, reached ?? 0) };
    if (next.siteId !== state.siteId || next.lastSeenVersion !== state.lastSeenVersion) await states.save(peerId, next);
  }

  private ask(peerId: string, exchange: Exchange, cursor: FeedCursor): void {
    const siteId = this.context.states.localSiteId;
    if (!siteId || exchange.ended) return;
    exchange.awaiting = cursor;
    const sent = this.context.links.channelTo(peerId).send(wire({ type: "cr-sync-request", siteId, ...cursorFields(cursor) }));
    if (!sent) exchange.awaiting = null;
  }

  /** Pages are applied one at a time, in the order they arrived. */
  private inOrder(peerId: string, task: () => Promise<void>): Promise<void> {
    const run = (this.applying.get(peerId) ?? Promise.resolve()).then(task);
    this.applying.set(peerId, run);
    return run;
  }

  /** One page of local changes the asking database lacks, cut to fit one data-channel message. */
  private async readPage(peerSiteId: string, cursor: FeedCursor, maxBytes: number): Promise<ChangePage> {
    for (let from = cursor; ; ) {
      const read = await invoke<ChangePage>("db_get_changes_page", {
        peerSiteId,
        ...from,
        maxChanges: MAX_CHANGES_PER_RESPONSE,
        maxBytes,
      });
      const page = fillPage(read.changes, { maxCount: MAX_CHANGES_PER_RESPONSE, maxBytes });
      if (page.skipped > 0) log.sync.warn(`left out ${page.skipped} changes too large to send`);
      const more = read.more || page.full;
      // Changes too large to send are passed over; the page goes on with what follows them.
      const last = read.changes[read.changes.length - 1];
      if (page.items.length > 0 || !read.more || !last) return { changes: page.items, more };
      from = { sinceVersion: last.dbVersion, sinceSeq: last.seq };
    }
  }
}
