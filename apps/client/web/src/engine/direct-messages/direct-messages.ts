import { log, peer8 } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";
import type { PeerChannel } from "../../network/peer-channel";
import { wire } from "../../network/protocol";
import { MAX_RECEIPT_IDS } from "../../network/protocol/limits";
import { BoundedSet, storeOwnText, type ChatMessage } from "../message-store";
import type { DirectContext, DirectMessageParts, DirectSession } from "./direct-context";
import { MAX_MESSAGE_LENGTH, MessageTooLongError, type DirectMessagesApi } from "./direct-messages-api";
import { Outbox } from "./outbox";
import { encryptForPeer, sealingFor } from "./peer-encryption";
import { TypingTracker } from "./typing-tracker";

// As many ids as the message cache holds: older ones are no longer read again.
const MAX_READ_REPORTED = 50_000;

function checkLength(text: string): void {
  if (text.length > MAX_MESSAGE_LENGTH) throw new MessageTooLongError(text.length);
}

/**
 * Direct messages for the views: composing, editing, deleting, reacting, receipts and typing. Works
 * only between `attach` (an unlocked identity and its links) and `detach`; before, nothing happens.
 */
export class DirectMessages implements DirectMessagesApi {
  readonly changes = new ChangeNotifier();
  readonly typing = new TypingTracker(() => this.changes.notify());
  // Each received message is reported read once per run, however often the conversation is opened.
  private readonly readReported = new BoundedSet<string>(MAX_READ_REPORTED);
  private active: { context: DirectContext; outbox: Outbox } | null = null;

  constructor(private readonly parts: DirectMessageParts) {}

  get typingPeerIds(): ReadonlySet<string> {
    return this.typing.getTypingPeers();
  }

  /** Starts working for the identity over these links; gives the context the receive handlers use. */
  attach(session: DirectSession): DirectContext {
    const context = { ...this.parts, ...session };
    this.active = { context, outbox: new Outbox(context) };
    return context;
  }

  detach(): void {
    this.active = null;
    this.typing.destroy();
  }

  /** The open step, and what runs when the peer's key is learnt while its link is open. */
  readonly flushQueue = (peer: PeerChannel): Promise<void> => this.active?.outbox.flush(peer) ?? Promise.resolve();

  async sendChatMessage(peerId: string, text: string, replyTo?: string): Promise<void> {
    const context = this.active?.context;
    if (!context) return;
    checkLength(text);
    const sealed = await this.seal(context, peerId, text, "encryption failed — message not sent:");
    if (!sealed) return;
    const message = storeOwnText(
      context.store,
      {
        senderPeerId: context.localPeerId,
        senderName: context.localName(),
        recipientPeerId: peerId,
        body: sealed.body,
        encrypted: sealed.encrypted,
        replyTo,
      },
      text,
    );
    if (!sealed.mayLeave) {
      log.crypto.info(`no verified key for ${peer8(peerId)} — message queued until the key exchange`);
      return;
    }
    this.handOver(context, peerId, message);
    context.nudgeOwnDevices();
  }

  retryMessage(peerId: string, messageId: string): void {
    const active = this.active;
    const message = active?.context.store.getMessage(messageId);
    if (!active || message?.senderPeerId !== active.context.localPeerId || message.recipientPeerId !== peerId) return;
    active.context.store.clearFailed(messageId);
    void active.outbox.resend(peerId, messageId);
  }

  sendReaction(peerId: string, messageId: string, emoji: string): void {
    const context = this.active?.context;
    if (!context) return;
    const { store, localPeerId } = context;
    const remove = store.hasReacted(messageId, emoji, localPeerId);
    if (remove) store.removeReaction(messageId, emoji, localPeerId);
    else store.addReaction(messageId, emoji, localPeerId);
    context.links.sendTo(peerId, wire({ type: "message-reaction", messageId, emoji, action: remove ? "remove" : "add" }));
  }

  /** Edits are not queued: one made while the peer is away, or has no verified key, stays here. */
  async sendEditMessage(peerId: string, messageId: string, newText: string): Promise<void> {
    const context = this.active?.context;
    if (!context) return;
    checkLength(newText);
    const own = context.store.getMessage(messageId);
    if (own?.senderPeerId !== context.localPeerId || own.recipientPeerId !== peerId) return;
    const sealed = await this.seal(context, peerId, newText, "encryption failed — edit not sent:");
    if (!sealed || !context.store.applyEdit(messageId, sealed.body, sealed.encrypted)) return;
    if (sealed.encrypted) context.store.cacheDecrypted(context.store.getMessage(messageId)!, newText);
    if (!sealed.mayLeave) return;
    context.links.sendTo(peerId, wire({ type: "message-edit", messageId, newBody: sealed.body, encrypted: sealed.encrypted }));
  }

  sendDeleteMessage(peerId: string, messageId: string): void {
    const context = this.active?.context;
    if (!context) return;
    context.store.deleteMessage(messageId);
    context.links.sendTo(peerId, wire({ type: "message-deleted", messageIds: [messageId] }));
  }

  /** In batches the receiver accepts; receipts are never queued. */
  sendReadReceipts(peerId: string): void {
    const context = this.active?.context;
    if (!context || !context.links.channelTo(peerId).isOpen) return;
    const ids = context.store.receivedIdsFrom(peerId, context.localPeerId).filter((id) => !this.readReported.has(id));
    for (let start = 0; start < ids.length; start += MAX_RECEIPT_IDS) {
      const batch = ids.slice(start, start + MAX_RECEIPT_IDS);
      if (!context.links.sendTo(peerId, wire({ type: "message-read", messageIds: batch }))) return;
      for (const id of batch) this.readReported.add(id);
    }
  }

  sendTypingIndicator(peerId: string, isTyping: boolean): void {
    this.active?.context.links.sendTo(peerId, wire({ type: "typing", isTyping }));
  }

  /**
   * The body a text travels with. `mayLeave` is false for a peer without a verified key that is no
   * bot: the text then stays here, in the clear, until the key is known.
   */
  private async seal(
    context: DirectContext,
    peerId: string,
    text: string,
    failure: string,
  ): Promise<{ body: string; encrypted: boolean; mayLeave: boolean } | null> {
    const sealing = sealingFor(context, peerId);
    if (sealing.kind !== "seal") return { body: text, encrypted: false, mayLeave: sealing.kind === "plain" };
    try {
      return { body: await encryptForPeer(sealing.key, peerId, text), encrypted: true, mayLeave: true };
    } catch (error) {
      log.crypto.error(failure, error);
      return null;
    }
  }

  /** Sends a new message at once when the link is open; otherwise it waits for the next flush. */
  private handOver(context: DirectContext, peerId: string, message: ChatMessage): void {
    let handed: boolean;
    try {
      handed = context.links.sendTo(peerId, wire({ type: "chat", message }));
    } catch (error) {
      log.webrtc.warn("failed to send DM", error);
      return;
    }
    if (handed) {
      context.store.markSent(message.id);
    } else if (peerId === context.localPeerId) {
      // A note to self with none of our other devices online has nowhere else to go.
      context.store.markSent(message.id);
    } else {
      log.webrtc.info(`cannot send message to ${peer8(peerId)} — no open connection`);
    }
  }
}
