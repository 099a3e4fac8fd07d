import { keyTrust } from "../contacts/key-trust";
import { messageStore } from "../message-store";
import { presenceTracker } from "../presence/presence-tracker";
import { GroupMessages } from "./group-messages";
import { GroupStore } from "./group-store";

export type { GroupMessagesApi } from "./group-messages-api";
export { GroupMessages } from "./group-messages";
export { GroupStore, type GroupRecord } from "./group-store";
export { installGroups } from "./install-groups";

/** The app's one group store; the message store asks it which ids are groups. */
export const groupStore = new GroupStore();
messageStore.setGroupLookup((id) => groupStore.isGroup(id));

/** The app's one groups feature. */
export const groupMessages = new GroupMessages({
  store: messageStore,
  groups: groupStore,
  keys: keyTrust,
  isBotPeer: (peerId) => presenceTracker.isBotPeer(peerId),
});

/** The groups the local user shares with a peer, for history catch-up. */
export function sharedGroupIds(localPeerId: string, peerId: string): string[] {
  return groupStore.sharedGroupIds(localPeerId, peerId);
}
