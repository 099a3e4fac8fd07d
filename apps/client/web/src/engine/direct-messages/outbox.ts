import { log, peer8 } from "../../diagnostics/logger";
import type { PeerChannel } from "../../network/peer-channel";
import { wire } from "../../network/protocol";
import { MESSAGE_TYPE_FILE_OFFER } from "../../network/protocol/chat-message";
import { payloadOf, type ChatMessage } from "../message-store";
import type { DirectContext } from "./direct-context";
import { encryptForPeer, sealingFor, type Sealing } from "./peer-encryption";

type Outcome = "sent" | "gone" | "not sent";

/**
 * The local user's queued messages to each peer, and how they go out: when the peer's link opens,
 * when its key is learnt, and on retry. A plaintext queued before the key was known is sealed
 * just before it leaves. Work for one peer runs one piece at a time, so no record goes out twice.
 */
export class Outbox {
  private readonly running = new Map<string, Promise<void>>();

  constructor(private readonly context: DirectContext) {}

  /** Sends every queued record to the peer in id order, stopping at the first that does not go. */
  flush(peer: PeerChannel): Promise<void> {
    return this.serialised(peer.peerId, () => this.flushNow(peer));
  }

  /** Sends one record again, after anything already going to the peer; a closed link leaves it to the next flush. */
  resend(peerId: string, id: string): Promise<void> {
    const peer = this.context.links.channelTo(peerId);
    if (!peer.isOpen) return Promise.resolve();
    return this.serialised(peerId, async () => {
      const sealing = this.sealingOrHold(peerId);
      if (!sealing) return;
      try {
        await this.sendQueued(peer, id, sealing);
      } catch (error) {
        log.webrtc.warn("failed to send encrypted DM", error);
      }
    });
  }

  private async flushNow(peer: PeerChannel): Promise<void> {
    const { store, localPeerId } = this.context;
    // The sender's own file offers went out as offers; as "chat" they would show the peer a second card.
    const ids = store
      .queuedMessagesFor(localPeerId, peer.peerId)
      .filter((message) => message.messageType !== MESSAGE_TYPE_FILE_OFFER)
      .map((message) => message.id);
    if (ids.length === 0 || !peer.isOpen) return;
    const sealing = this.sealingOrHold(peer.peerId);
    if (!sealing) return;
    let flushed = 0;
    for (const id of ids) {
      try {
        const outcome = await this.sendQueued(peer, id, sealing);
        if (outcome === "not sent") break;
        if (outcome === "sent") flushed += 1;
      } catch (error) {
        log.sync.warn("failed to flush queued message", error);
        break;
      }
    }
    if (flushed > 0) log.sync.info(`flushed ${flushed} queued messages to ${peer8(peer.peerId)}`);
  }

  private sealingOrHold(peerId: string): Sealing | null {
    const sealing = sealingFor(this.context, peerId);
    if (sealing.kind !== "hold") return sealing;
    log.crypto.info(`queued messages for ${peer8(peerId)} wait for its verified key`);
    return null;
  }

  /** Hands one record to the link as "chat" and marks it sent; a plaintext is sealed first. */
  private async sendQueued(peer: PeerChannel, id: string, sealing: Sealing): Promise<Outcome> {
    const record = sealing.kind === "seal" ? await this.sealed(peer.peerId, id, sealing.key) : this.context.store.getMessage(id);
    if (!record) return "gone";
    if (!peer.send(wire({ type: "chat", message: payloadOf(record) }))) return "not sent";
    this.context.store.markSent(id);
    return "sent";
  }

  /** The record with a ciphertext body; an edit made while encrypting is sealed in its turn. */
  private async sealed(peerId: string, id: string, key: string): Promise<ChatMessage | undefined> {
    const { store } = this.context;
    let record = store.getMessage(id);
    while (record && !record.encrypted) {
      const plaintext = record.body;
      const ciphertext = await encryptForPeer(key, peerId, plaintext);
      record = store.sealMessage(id, plaintext, ciphertext) ?? store.getMessage(id);
    }
    return record;
  }

  private serialised(peerId: string, task: () => Promise<void>): Promise<void> {
    const next = (this.running.get(peerId) ?? Promise.resolve()).then(task);
    const settled = next.catch(() => undefined);
    this.running.set(peerId, settled);
    void settled.then(() => {
      if (this.running.get(peerId) === settled) this.running.delete(peerId);
    });
    return next;
  }
}
