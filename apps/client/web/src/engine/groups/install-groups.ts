import type { FeatureRegistry } from "../../network/feature-registry";
import { registerPeerHandler } from "../../network/protocol";
import { setGroupChats } from "../direct-messages/receive-chat";
import type { LocalUser } from "../direct-messages";
import { decryptGroupText } from "./group-crypto";
import { redistributeGroupKeys } from "./group-invites";
import type { GroupMessages } from "./group-messages";
import { receiveGroupInvite, receiveGroupLeave, receiveMemberRemoved } from "./receive-group";

/**
 * Groups on the peer links: the handlers of invites, removals and leaving, the group checks of
 * received chats, and the keys handed again when a link opens or a member's key is verified.
 * Group chats, edits, deletions and reactions arrive through the direct messages' handlers.
 */
export function installGroups(features: FeatureRegistry, messages: GroupMessages, user: LocalUser): () => void {
  const context = messages.attach({ links: features.links, localPeerId: user.peerId, localName: user.displayName });
  const { groups } = context;
  const removals = [
    registerPeerHandler("group-invite", (_c, peerId, message) => receiveGroupInvite(context, peerId, message)),
    registerPeerHandler("group-member-removed", (_c, peerId, message) => receiveMemberRemoved(context, peerId, message)),
    registerPeerHandler("group-leave", (_c, peerId, message) => receiveGroupLeave(context, peerId, message)),
    setGroupChats({
      membersOf: (groupId) => groups.getGroup(groupId)?.members,
      keyOf: (groupId) => groups.getGroupKey(groupId),
      decrypt: decryptGroupText,
    }),
    // A key held back for want of a verified member key goes out sealed as soon as there is one.
    context.keys.onKeyLearnt((peerId) => {
      if (features.links.channelTo(peerId).isOpen) void redistributeGroupKeys(context, peerId);
    }),
  ];
  features.openSteps.add("group keys", (peer) => redistributeGroupKeys(context, peer.peerId));
  return () => {
    for (const remove of removals) remove();
    messages.detach();
  };
}
