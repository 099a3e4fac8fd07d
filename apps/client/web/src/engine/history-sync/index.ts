import { messageStore } from "../message-store";
import { presenceTracker } from "../presence/presence-tracker";
import { HistorySync } from "./history-sync";
import { ReplicationStates } from "./replication-states";

export { HistorySync } from "./history-sync";
export { installHistorySync } from "./install-history-sync";
export { ReplicationStates, type ReplicationState } from "./replication-states";
export type { SharedGroupLookup } from "./history-context";

/** The per-peer replication progress and the local site id, loaded at engine start. */
export const replicationStates = new ReplicationStates();

/** The app's one history synchronisation feature. */
export const historySync = new HistorySync({
  store: messageStore,
  states: replicationStates,
  isBotPeer: (peerId) => presenceTracker.isBotPeer(peerId),
});
