import { invoke } from "../../bridge/invoke";
import { log, peer8 } from "../../diagnostics/logger";
import { wire, type PeerMessageMap } from "../../network/protocol";
import { checkReceivedChanges, MAX_CHANGES_PER_RESPONSE, type CheckedChanges, type CrChange } from "./change-checks";
import type { HistoryContext } from "./history-context";
import { fillPage, listBudget } from "./page-fill";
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

/**
 * Replication between the devices of one identity through the change feed, one page per message.
 * The requester asks for the next page once the last has been applied, from just after its last
 * change, and records as the peer's cursor the newest version of the peer's own feed of which it has
 * every change. An answer moves the exchange on only when it repeats the cursor last asked for:
 * answers to earlier requests are applied but end there, so two exchanges never run side by side.
 */
export class Replication {
  /** The cursor each peer was last asked from. */
  private readonly asked = new Map<string, FeedCursor>();

  constructor(
    private readonly context: HistoryContext,
    private readonly fallBack: (peerId: string) => void,
  ) {}

  /** Asks the peer for its changes from the cursor; nothing without a local site id or an open link. */
  ask(peerId: string, cursor: FeedCursor): void {
    const siteId = this.context.states.localSiteId;
    this.asked.delete(peerId);
    if (!siteId) return;
    this.asked.set(peerId, cursor);
    const sent = this.context.links.channelTo(peerId).send(wire({ type: "cr-sync-request", siteId, ...cursorFields(cursor) }));
    if (!sent) this.asked.delete(peerId);
  }

  async answer(peerId: string, request: CrSyncRequest): Promise<void> {
    const { states, links } = this.context;
    const state = states.ensure(peerId);
    if (state.siteId && !sameSite(state.siteId, request.siteId)) {
      // Another database answers to this peer id now (another device, or a restored copy): the cursor
      // counted the old one's versions, so the exchange with it starts over.
      states.update(peerId, { siteId: request.siteId, lastSeenVersion: 0 });
      if (this.asked.has(peerId)) this.ask(peerId, { sinceVersion: 0 });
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
    const asked = this.asked.get(peerId);
    const answersLastRequest =
      asked !== undefined && asked.sinceVersion === response.sinceVersion && asked.sinceSeq === response.sinceSeq;
    if (answersLastRequest) this.asked.delete(peerId);
    if (checked.accepted.length > 0) {
      try {
        await invoke("db_apply_changes", { changes: checked.accepted });
      } catch (error) {
        log.sync.warn("failed to apply changes:", error);
        return;
      }
    }
    const more = response.more || checked.cut;
    if (answersLastRequest) await this.moveOn(peerId, response, checked, more);
    if (!more) await this.context.store.loadNewMessages();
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

  private async moveOn(peerId: string, response: CrSyncResponse, checked: CheckedChanges, more: boolean): Promise<void> {
    const { states } = this.context;
    const state = states.ensure(peerId);
    if (response.siteId !== undefined && state.siteId && !sameSite(state.siteId, response.siteId)) {
      // The cursor counted another database's versions: start over with this one.
      states.update(peerId, { siteId: response.siteId, lastSeenVersion: 0 });
      this.ask(peerId, { sinceVersion: 0 });
      return;
    }
    // Within an unfinished page's last version more changes may follow; the versions before it are whole.
    const reached = more ? (checked.last ? checked.last.dbVersion - 1 : undefined) : checked.highestVersion;
    const next = { siteId: response.siteId ?? state.siteId, lastSeenVersion: Math.max(state.lastSeenVersion, reached ?? 0) };
    if (next.siteId !== state.siteId || next.lastSeenVersion !== state.lastSeenVersion) await states.save(peerId, next);
    if (more && checked.last) this.ask(peerId, { sinceVersion: checked.last.dbVersion, sinceSeq: checked.last.seq });
  }
}
