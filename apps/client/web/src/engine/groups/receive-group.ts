import { log, peer8 } from "../../diagnostics/logger";
import { isKeyHex, rejectPeerMessage, rejectPeerMessageWith, type PeerMessageMap } from "../../network/protocol";
import { decryptFromPeer } from "../message-store";
import type { GroupContext } from "./group-context";
import { persistGroup } from "./group-store";

// Group ids are ULIDs: an id shaped like anything else (a peer id above all) would take over that conversation.
const GROUP_ID = /^[0-9A-HJKMNP-TV-Z]{26}$/;

/** The key an invite carries: sealed for the sender's verified key, or in plain (from bots). */
async function inviteKey(context: GroupContext, peerId: string, invite: PeerMessageMap["group-invite"]): Promise<string | undefined> {
  const senderKey = context.keys.getPeerX25519Key(peerId);
  if (invite.encryptedGroupKey && senderKey) {
    try {
      return await decryptFromPeer(senderKey, peerId, invite.encryptedGroupKey);
    } catch (error) {
      log.crypto.warn("failed to decrypt group key", error);
      return undefined;
    }
  }
  return invite.groupKey;
}

/**
 * A removal is announced once, to the members reachable then; one who was away hears of it from the
 * creator's next invite, which lists the members as they stand. Only the creator's word removes, and an
 * invite never adds anyone to a known group.
 */
async function followCreatorRemovals(context: GroupContext, peerId: string, invited: PeerMessageMap["group-invite"]["group"]): Promise<void> {
  const group = context.groups.getGroup(invited.id);
  if (!group?.creatorPeerId || group.creatorPeerId !== peerId) return;
  for (const member of group.members.filter((id) => !invited.members.includes(id))) {
    await context.groups.removeMember(group.id, member);
    log.sync.info(`member removed from group ${peer8(group.id)}`);
  }
}

/** A new group is added as invited; a known one changes only by its creator's removals, and only a member may hand its key. */
export async function receiveGroupInvite(context: GroupContext, peerId: string, invite: PeerMessageMap["group-invite"]): Promise<void> {
  const { groups } = context;
  if (!GROUP_ID.test(invite.group.id)) {
    rejectPeerMessage("rejected invalid group invite from", peerId);
    return;
  }
  if (groups.addGroupIfNew(invite.group)) {
    await persistGroup(invite.group, "failed to persist group invite:");
    log.sync.info(`received group invite: ${invite.group.name} from ${peer8(peerId)}`);
  } else {
    await followCreatorRemovals(context, peerId, invite.group);
  }
  const key = await inviteKey(context, peerId, invite);
  if (key === undefined) return;
  if (!isKeyHex(key)) {
    rejectPeerMessageWith(`rejected invalid group key format from ${peer8(peerId)}`);
    return;
  }
  const group = groups.getGroup(invite.group.id)!;
  if (!group.members.includes(peerId)) {
    log.crypto.warn(`rejected group key from ${peer8(peerId)} — not a member of ${group.name}`);
    return;
  }
  await groups.storeGroupKey(group.id, key);
  log.crypto.info(`received group key for ${group.name}`);
}

/**
 * Only the creator may remove; a group without a known creator accepts it from its members. The key
 * is not rotated here: the remover hands out the new one.
 */
export async function receiveMemberRemoved(
  context: GroupContext,
  peerId: string,
  message: PeerMessageMap["group-member-removed"],
): Promise<void> {
  const group = context.groups.getGroup(message.groupId);
  if (!group) return;
  const allowed = group.creatorPeerId ? group.creatorPeerId === peerId : group.members.includes(peerId);
  if (!allowed) {
    rejectPeerMessageWith(`rejected group-member-removed from ${peer8(peerId)} — not the group creator`);
    return;
  }
  await context.groups.removeMember(group.id, message.removedPeerId);
  log.sync.info(`member removed from group ${peer8(group.id)}`);
}

/** A member speaks only for themselves. */
export async function receiveGroupLeave(context: GroupContext, peerId: string, message: PeerMessageMap["group-leave"]): Promise<void> {
  const group = context.groups.getGroup(message.groupId);
  if (!group?.members.includes(peerId)) return;
  await context.groups.removeMember(group.id, peerId);
  log.sync.info(`${peer8(peerId)} left group ${peer8(group.id)}`);
}
