import type { PeerLinks } from "../../network/peer-channel";
import type { MessageStore } from "../message-store";
import type { ReplicationStates } from "./replication-states";

/** The ids of the groups whose member lists hold both peers; the group feature fills it in. */
export type SharedGroupLookup = (localPeerId: string, peerId: string) => string[];

/** What the feature is made with: the app's singletons, or a test's own. */
export interface HistoryParts {
  store: MessageStore;
  states: ReplicationStates;
  isBotPeer(peerId: string): boolean;
}

/** The unlocked identity and the links to peers, from the engine's start until its teardown. */
export interface HistorySession {
  links: PeerLinks;
  localPeerId: string;
}

/** What every flow of the feature works with. */
export type HistoryContext = HistoryParts &
  HistorySession & {
    /** The groups shared with the peer, looked up afresh on each use. */
    sharedGroups(peerId: string): string[];
  };
