import type { PeerMessageMap } from "../../network/protocol";
import type { HistoryContext, HistoryParts, HistorySession, SharedGroupLookup } from "./history-context";
import { MessageCatchUp } from "./message-catch-up";
import { OwnDevicePush } from "./own-device-push";
import { Replication } from "./replication";

/** A replication request waits this long for the link, doubling, before trying again; three tries in all. */
const LINK_WAIT_MS = 1000;
const MAX_TRIES = 3;

const NO_SHARED_GROUPS: SharedGroupLookup = () => [];

interface Active {
  catchUp: MessageCatchUp;
  replication: Replication;
  push: OwnDevicePush;
  context: HistoryContext;
  retries: Set<ReturnType<typeof setTimeout>>;
  stopPushingWrites: () => void;
}

/**
 * History synchronisation: message catch-up with every other peer and replication with the user's
 * other devices when a link opens, and the nudge that tells those devices new messages exist. Works
 * only between `attach` (an unlocked identity and its links) and `detach`; before, nothing happens.
 */
export class HistorySync {
  private active: Active | null = null;
  private sharedGroups = NO_SHARED_GROUPS;

  constructor(private readonly parts: HistoryParts) {}

  /** Installed by the group feature; until then no group is shared with anyone. */
  setSharedGroupLookup(lookup: SharedGroupLookup): void {
    this.sharedGroups = lookup;
  }

  attach(session: HistorySession): void {
    this.detach();
    const context: HistoryContext = {
      ...this.parts,
      ...session,
      sharedGroups: (peerId) => this.sharedGroups(session.localPeerId, peerId),
    };
    const catchUp = new MessageCatchUp(context);
    const replication = new Replication(context, (peerId) => catchUp.request(peerId));
    const push = new OwnDevicePush(session.links, session.localPeerId);
    // Edits, deletions, reactions and statuses replicate too, so every local write nudges.
    const stopPushingWrites = this.parts.store.storedHere.subscribe(() => push.push());
    this.active = { catchUp, replication, push, context, retries: new Set(), stopPushingWrites };
  }

  detach(): void {
    if (!this.active) return;
    this.active.stopPushingWrites();
    this.active.push.cancel();
    for (const timer of this.active.retries) clearTimeout(timer);
    this.active = null;
  }

  /**
   * Catch-up with a peer whose link opened (or that pushed): replication for another device of the
   * user when this database replicates, message catch-up otherwise.
   */
  startCatchUp(peerId: string, attempt = 1): void {
    const active = this.active;
    if (!active) return;
    const { context } = active;
    if (peerId !== context.localPeerId || !context.states.localSiteId) {
      active.catchUp.request(peerId);
      return;
    }
    if (!context.links.channelTo(peerId).isOpen) {
      if (attempt >= MAX_TRIES) return;
      const timer = setTimeout(() => {
        active.retries.delete(timer);
        this.startCatchUp(peerId, attempt + 1);
      }, LINK_WAIT_MS * 2 ** (attempt - 1));
      active.retries.add(timer);
      return;
    }
    active.replication.start(peerId, { sinceVersion: context.states.ensure(peerId).lastSeenVersion });
  }

  requestMessageCatchUp(peerId: string): void {
    this.active?.catchUp.request(peerId);
  }

  /** After the user sends a message, and after a new one arrives. */
  readonly pushToOwnDevices = (): void => this.active?.push.push();

  handleSyncRequest(peerId: string, message: PeerMessageMap["sync-request"]): void {
    this.active?.catchUp.answer(peerId, message);
  }

  handleSyncResponse(peerId: string, message: PeerMessageMap["sync-response"]): void {
    this.active?.catchUp.receive(peerId, message);
  }

  handleCrSyncRequest(peerId: string, message: PeerMessageMap["cr-sync-request"]): Promise<void> {
    return this.active?.replication.answer(peerId, message) ?? Promise.resolve();
  }

  handleCrSyncResponse(peerId: string, message: PeerMessageMap["cr-sync-response"]): Promise<void> {
    return this.active?.replication.receive(peerId, message) ?? Promise.resolve();
  }

  handleCrSyncPush(peerId: string): void {
    this.startCatchUp(peerId);
  }
}
