import { log } from "../../diagnostics/logger";
import { rejectPeerMessage, wire } from "../../network/protocol";
import { MESSAGE_TYPE_FILE_OFFER, MESSAGE_TYPE_TEXT, type ChatMessage } from "../../network/protocol/chat-message";
import { rememberPeerName } from "../contacts/peer-names";
import { decryptFromPeer } from "../message-store";
import type { DirectContext } from "./direct-context";

const ENCRYPTED_NOTIFICATION_TEXT = "New encrypted message";
// Longer than any message id we make; a reference is only looked up, never shown.
const MAX_REPLY_TO_LENGTH = 64;

/** What group chats are checked and opened with; until the groups feature installs it, no id is a group. */
export interface GroupChats {
  membersOf(groupId: string): readonly string[] | undefined;
  keyOf(groupId: string): string | undefined;
  decrypt(keyHex: string, ciphertextHex: string): Promise<string>;
}

let groupChats: GroupChats | null = null;

/** Returns the removal. */
export function setGroupChats(groups: GroupChats): () => void {
  groupChats = groups;
  return () => {
    if (groupChats === groups) groupChats = null;
  };
}

/**
 * Whether a chat that came over a peer's link may be kept: that peer wrote it, to the local user or to
 * a group both belong to. A chat addressed anywhere else has no place here.
 */
export function admitsChat(message: ChatMessage, linkPeerId: string, localPeerId: string): boolean {
  if (message.senderPeerId !== linkPeerId) return false;
  if (message.recipientPeerId === localPeerId) return true;
  const members = groupChats?.membersOf(message.recipientPeerId);
  return members !== undefined && members.includes(linkPeerId) && members.includes(localPeerId);
}

/** True when the id is a group whose member list holds the peer. */
export function isGroupMember(groupId: string, peerId: string): boolean {
  return groupChats?.membersOf(groupId)?.includes(peerId) === true;
}

/** The conversation a kept chat counts unread in: its group, or its sender. */
function conversationOf(record: ChatMessage, peerId: string): string {
  return groupChats?.membersOf(record.recipientPeerId) ? record.recipientPeerId : peerId;
}

/**
 * The record as it is kept: the fields the protocol checks leave unexamined are read leniently, and
 * what only the local side may say about a message (edited, delivery status) is dropped.
 */
export function receivedRecord(message: ChatMessage, senderName: string): ChatMessage {
  const record: ChatMessage = {
    id: message.id,
    senderPeerId: message.senderPeerId,
    senderName,
    recipientPeerId: message.recipientPeerId,
    body: message.body,
    timestamp: message.timestamp,
    encrypted: message.encrypted === true,
    messageType: message.messageType === MESSAGE_TYPE_FILE_OFFER ? MESSAGE_TYPE_FILE_OFFER : MESSAGE_TYPE_TEXT,
  };
  const { replyTo, expiresAt } = message as Partial<Record<"replyTo" | "expiresAt", unknown>>;
  if (typeof replyTo === "string" && replyTo.length > 0 && replyTo.length <= MAX_REPLY_TO_LENGTH) record.replyTo = replyTo;
  if (Number.isSafeInteger(expiresAt) && (expiresAt as number) > 0) record.expiresAt = expiresAt as number;
  return record;
}

/** A "chat" from the peer at the other end of a link: kept once, counted unread, notified and acknowledged. */
export async function receiveChat(context: DirectContext, peerId: string, message: ChatMessage): Promise<void> {
  if (!admitsChat(message, peerId, context.localPeerId)) {
    rejectPeerMessage("rejected invalid chat message from", peerId);
    return;
  }
  // Learnt even from a duplicate: the name is the peer's latest word on it.
  const name = message.senderName ? rememberPeerName(peerId, message.senderName, "failed to persist message sender display name:") : "";
  const record = receivedRecord(message, name);
  if (!context.store.addMessage(record)) return;
  context.store.incrementUnread(conversationOf(record, peerId));
  const notified = notifyNewMessage(context, record, name || context.store.labelOf(peerId));
  context.links.sendTo(peerId, wire({ type: "message-delivered", messageIds: [record.id] }));
  await notified;
  context.nudgeOwnDevices();
}

/** How the body of a kept chat opens: with its group's key, or the sender's; null when no key is known. */
function openerOf(context: DirectContext, record: ChatMessage): ((body: string) => Promise<string>) | null {
  if (groupChats?.membersOf(record.recipientPeerId)) {
    const chats = groupChats;
    const key = chats.keyOf(record.recipientPeerId);
    return key ? (body) => chats.decrypt(key, body) : null;
  }
  const key = context.keys.getPeerX25519Key(record.senderPeerId);
  return key ? (body) => decryptFromPeer(key, record.senderPeerId, body) : null;
}

/** The notification shows the plaintext when it can be opened; the plaintext is kept for display too. */
async function notifyNewMessage(context: DirectContext, record: ChatMessage, title: string): Promise<void> {
  let text = record.body;
  if (record.encrypted) {
    text = ENCRYPTED_NOTIFICATION_TEXT;
    const open = openerOf(context, record);
    if (open) {
      try {
        text = await open(record.body);
        context.store.cacheDecrypted(record, text);
      } catch (error) {
        log.crypto.warn("failed to decrypt for notification", error);
      }
    }
  }
  context.alerts.notifyMessage(title, text);
  context.alerts.playMessageSound();
}
