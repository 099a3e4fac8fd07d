import { log, peer8 } from "../../diagnostics/logger";
import { wire } from "../../network/protocol";
import { MESSAGE_TYPE_FILE_OFFER } from "../../network/protocol/chat-message";
import { MAX_RECEIPT_IDS } from "../../network/protocol/limits";
import { MAX_MESSAGE_LENGTH, MessageTooLongError } from "../direct-messages/direct-messages-api";
import { storeOwnText, type ChatMessage } from "../message-store";
import type { GroupContext, GroupParts, GroupSession } from "./group-context";
import { decryptGroupText, encryptGroupText, generateGroupKey } from "./group-crypto";
import { sendGroupInvite } from "./group-invites";
import type { GroupMessagesApi } from "./group-messages-api";
import type { GroupRecord, GroupStore } from "./group-store";

function checkLength(text: string): void {
  if (text.length > MAX_MESSAGE_LENGTH) throw new MessageTooLongError(text.length);
}

/**
 * Group chat for the views: creating, sending to every member whose link is open, editing, deleting,
 * reacting, receipts, removal with a new key, and leaving. Works only between `attach` and `detach`.
 */
export class GroupMessages implements GroupMessagesApi {
  private context: GroupContext | null = null;

  constructor(private readonly parts: GroupParts) {}

  get store(): GroupStore {
    return this.parts.groups;
  }

  get localPeerId(): string | null {
    return this.context?.localPeerId ?? null;
  }

  attach(session: GroupSession): GroupContext {
    this.context = { ...this.parts, ...session };
    return this.context;
  }

  detach(): void {
    this.context = null;
  }

  async createGroup(name: string, memberIds: readonly string[]): Promise<GroupRecord> {
    const context = this.context;
    if (!context) throw new Error("no identity");
    const members = [...new Set([context.localPeerId, ...memberIds])];
    const group = await context.groups.createGroupRecord(name, members, context.localPeerId);
    // Members away now get the group when their link next opens.
    for (const peerId of members.slice(1)) {
      if (context.links.channelTo(peerId).isOpen) await sendGroupInvite(context, peerId, group);
    }
    return group;
  }

  async sendGroupMessage(groupId: string, text: string, replyTo?: string): Promise<void> {
    const context = this.context;
    if (!context) return;
    checkLength(text);
    if (!context.groups.isGroup(groupId)) return;
    const sealed = await this.seal(context, groupId, text, "group encryption failed — message not sent:");
    if (!sealed) return;
    const message = storeOwnText(
      context.store,
      {
        senderPeerId: context.localPeerId,
        senderName: context.localName(),
        recipientPeerId: groupId,
        body: sealed.body,
        encrypted: sealed.encrypted,
        replyTo,
      },
      text,
    );
    // Nobody reached keeps it queued: members away catch up through history synchronisation.
    if (this.broadcast(context, groupId, wire({ type: "chat", message }))) context.store.markSent(message.id);
  }

  sendGroupReaction(groupId: string, messageId: string, emoji: string): void {
    const context = this.context;
    if (!context) return;
    const { store, localPeerId } = context;
    const remove = store.hasReacted(messageId, emoji, localPeerId);
    if (remove) store.removeReaction(messageId, emoji, localPeerId);
    else store.addReaction(messageId, emoji, localPeerId);
    this.broadcast(context, groupId, wire({ type: "message-reaction", messageId, emoji, action: remove ? "remove" : "add" }));
  }

  async sendGroupEditMessage(groupId: string, messageId: string, newText: string): Promise<void> {
    const context = this.context;
    if (!context) return;
    checkLength(newText);
    const own = context.store.getMessage(messageId);
    if (own?.senderPeerId !== context.localPeerId || own.recipientPeerId !== groupId) return;
    const sealed = await this.seal(context, groupId, newText, "group encryption failed — edit not sent:");
    if (!sealed || !context.store.applyEdit(messageId, sealed.body, sealed.encrypted)) return;
    if (sealed.encrypted) context.store.cacheDecrypted(context.store.getMessage(messageId)!, newText);
    this.broadcast(context, groupId, wire({ type: "message-edit", messageId, newBody: sealed.body, encrypted: sealed.encrypted }));
  }

  sendGroupDeleteMessage(groupId: string, messageId: string): void {
    const context = this.context;
    if (!context) return;
    context.store.deleteMessage(messageId);
    this.broadcast(context, groupId, wire({ type: "message-deleted", messageIds: [messageId] }));
  }

  /** Each sender hears only of their own messages, in batches the receiver accepts. */
  sendGroupReadReceipts(groupId: string): void {
    const context = this.context;
    if (!context) return;
    for (const [senderId, ids] of context.store.groupIdsBySender(groupId, context.localPeerId)) {
      const read = ids.filter((id) => context.store.getMessage(id)?.messageType !== MESSAGE_TYPE_FILE_OFFER);
      for (let start = 0; start < read.length; start += MAX_RECEIPT_IDS) {
        if (!context.links.sendTo(senderId, wire({ type: "message-read", messageIds: read.slice(start, start + MAX_RECEIPT_IDS) }))) break;
      }
    }
  }

  /**
   * The removed member is dropped, a new key is made and handed, sealed where possible, to the members
   * that remain; the removed member is not told and keeps only the old key.
   */
  async removeGroupMember(groupId: string, peerId: string): Promise<void> {
    const context = this.context;
    const group = context?.groups.getGroup(groupId);
    if (!context || !group) return;
    if (group.creatorPeerId && group.creatorPeerId !== context.localPeerId) {
      log.sync.warn(`not removing ${peer8(peerId)} from group ${peer8(groupId)} — only its creator may`);
      return;
    }
    await context.groups.removeMember(groupId, peerId);
    try {
      await context.groups.storeGroupKey(groupId, await generateGroupKey());
      log.crypto.info(`rotated group key after removing ${peer8(peerId)}`);
    } catch (error) {
      log.crypto.error("failed to rotate group key:", error);
    }
    this.broadcast(context, groupId, wire({ type: "group-member-removed", groupId, removedPeerId: peerId }));
    const remaining = context.groups.getGroup(groupId)!;
    for (const member of remaining.members) {
      if (member !== context.localPeerId && context.links.channelTo(member).isOpen) await sendGroupInvite(context, member, remaining);
    }
  }

  /** The group's messages stay here. */
  async leaveGroup(groupId: string): Promise<void> {
    const context = this.context;
    if (!context) return;
    this.broadcast(context, groupId, wire({ type: "group-leave", groupId }));
    await context.groups.deleteGroup(groupId);
    log.sync.info(`left group ${peer8(groupId)}`);
  }

  async decryptGroupMessages(groupId: string, messages: readonly ChatMessage[]): Promise<ChatMessage[]> {
    const { store, groups } = this.parts;
    const key = groups.getGroupKey(groupId);
    return Promise.all(
      messages.map(async (message) => {
        if (!message.encrypted) return message;
        const cached = store.cachedPlaintext(message);
        if (cached !== undefined) return { ...message, body: cached };
        if (!key) return message;
        try {
          const plaintext = await decryptGroupText(key, message.body);
          store.cacheDecrypted(message, plaintext);
          return { ...message, body: plaintext };
        } catch (error) {
          log.crypto.warn("failed to decrypt group message", error);
          return message;
        }
      }),
    );
  }

  /** The same text to every member but the local user whose link is open; true when one got it. */
  private broadcast(context: GroupContext, groupId: string, text: string): boolean {
    let reached = false;
    for (const member of context.groups.getGroup(groupId)?.members ?? []) {
      if (member === context.localPeerId) continue;
      try {
        if (context.links.sendTo(member, text)) reached = true;
      } catch (error) {
        log.webrtc.warn("failed to send group message", error);
      }
    }
    return reached;
  }

  /** A group without key talks in plain. */
  private async seal(context: GroupContext, groupId: string, text: string, failure: string): Promise<{ body: string; encrypted: boolean } | null> {
    const key = context.groups.getGroupKey(groupId);
    if (!key) return { body: text, encrypted: false };
    try {
      return { body: await encryptGroupText(key, text), encrypted: true };
    } catch (error) {
      log.crypto.error(failure, error);
      return null;
    }
  }
}
