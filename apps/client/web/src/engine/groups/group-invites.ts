import { log, peer8 } from "../../diagnostics/logger";
import { wire, type PeerMessageMap } from "../../network/protocol";
import { encryptForPeer } from "../direct-messages/peer-encryption";
import type { GroupContext } from "./group-context";
import type { GroupRecord } from "./group-store";

type GroupInvite = PeerMessageMap["group-invite"];

/** The record as it travels: without the local `createdAt`. */
function invitedRecord(group: GroupRecord): GroupInvite["group"] {
  const record: GroupInvite["group"] = { id: group.id, name: group.name, members: [...group.members] };
  if (group.creatorPeerId) record.creatorPeerId = group.creatorPeerId;
  return record;
}

/**
 * The invite for one member. The key goes sealed for the member's verified key; a bot, which may not
 * speak the key exchange, gets it in plain; anyone else gets no key yet: it follows sealed once the
 * member's key is verified (see `redistributeGroupKeys`).
 */
export async function buildGroupInvite(context: GroupContext, peerId: string, group: GroupRecord, keyHex?: string): Promise<GroupInvite> {
  const invite: GroupInvite = { type: "group-invite", group: invitedRecord(group) };
  if (!keyHex) return invite;
  const peerKey = context.keys.getPeerX25519Key(peerId);
  if (peerKey) {
    try {
      invite.encryptedGroupKey = await encryptForPeer(peerKey, peerId, keyHex);
    } catch (error) {
      log.crypto.warn("failed to encrypt group key", error);
    }
  } else if (context.isBotPeer(peerId)) {
    log.crypto.warn(`sending group key for ${peer8(group.id)} to ${peer8(peerId)} in plaintext (no X25519 key)`);
    invite.groupKey = keyHex;
  } else {
    log.crypto.info(`holding group key for ${peer8(group.id)} until the key of ${peer8(peerId)} is verified`);
  }
  return invite;
}

/** Sends an invite with the group's current key; true when it was handed to an open link. */
export async function sendGroupInvite(context: GroupContext, peerId: string, group: GroupRecord): Promise<boolean> {
  const invite = await buildGroupInvite(context, peerId, group, context.groups.getGroupKey(group.id));
  return context.links.sendTo(peerId, wire(invite));
}

/**
 * Every group shared with this peer, with its current key: when the peer's link opens, and again when
 * its key is verified, so that a held key now goes sealed.
 */
export async function redistributeGroupKeys(context: GroupContext, peerId: string): Promise<void> {
  for (const group of context.groups.allGroups()) {
    if (!group.members.includes(context.localPeerId) || !group.members.includes(peerId)) continue;
    try {
      if (!(await sendGroupInvite(context, peerId, group))) throw new Error("link not open");
      log.crypto.info(`re-sent group key for ${peer8(group.id)} to ${peer8(peerId)}`);
    } catch (error) {
      log.crypto.warn(`failed to re-send group key for ${peer8(group.id)} to ${peer8(peerId)}`, error);
    }
  }
}
