import { invoke } from "../../bridge/invoke";
import { log, peer8 } from "../../diagnostics/logger";
import { metrics } from "../../diagnostics/metrics";
import { ChangeNotifier } from "../../lib/change-notifier";
import { displayText } from "../../lib/display-text";
import type { PeerLinks } from "../../network/peer-channel";
import { wire, type MessageContext, type PeerMessageMap } from "../../network/protocol";
import { messageStore } from "../message-store";
import { rememberPeerName } from "./peer-names";

/** A pinned key as `db_get_known_key` and `db_get_all_known_keys` give it; times in seconds. */
export interface KnownKeyRow {
  peerId: string;
  x25519Public: string;
  firstSeen: number;
  lastSeen: number;
  displayName: string;
}

export interface KeyWarning {
  oldKey: string;
  newKey: string;
}

export interface KeyRotation {
  oldPeerId: string;
  newPeerId: string;
  /** Milliseconds since the epoch, when the announcement arrived. */
  timestamp: number;
}

/** Stands in for the key of a rotated identity whose old key was never seen. */
export const PENDING_KEY_EXCHANGE = "pending-key-exchange";

const verify = (signer: string, signedHex: string, signature: string) =>
  invoke<boolean>("verify_key_exchange", { senderEd25519PubHex: signer, x25519PublicHex: signedHex, signatureHex: signature });

/**
 * Which X25519 key belongs to which peer. A key is used once its signature by the peer's identity
 * verifies; the first key seen is pinned, and a later different one raises a warning the user
 * acknowledges instead of silently replacing the pinned key.
 */
export class KeyTrust {
  readonly changes = new ChangeNotifier();
  private readonly peerKeys = new Map<string, string>();
  private readonly warnings = new Map<string, KeyWarning>();
  private rotations: KeyRotation[] = [];
  private keyVersion = 0;
  private readonly keyListeners = new Set<(peerId: string) => void>();

  /** Raised whenever a key is learnt, so that views decrypt again. */
  get peerKeyVersion(): number {
    return this.keyVersion;
  }

  get keyWarnings(): ReadonlyMap<string, KeyWarning> {
    return this.warnings;
  }

  get keyRotations(): readonly KeyRotation[] {
    return this.rotations;
  }

  getPeerX25519Key(peerId: string): string | null {
    return this.peerKeys.get(peerId) ?? null;
  }

  /** Calls back each time a peer's key is verified, so that what waited for the key can go out. */
  onKeyLearnt(listener: (peerId: string) => void): () => void {
    this.keyListeners.add(listener);
    return () => {
      this.keyListeners.delete(listener);
    };
  }

  setLocalKey(localPeerId: string, key: string): void {
    this.peerKeys.set(localPeerId, key);
  }

  /** Every stored key not already known (the local one wins), and the names stored with them. */
  async loadKnownKeys(): Promise<void> {
    try {
      const rows = await invoke<KnownKeyRow[]>("db_get_all_known_keys");
      for (const row of rows) {
        // The stand-in of a rotated identity is no key: nothing may be encrypted for it.
        const usable = row.x25519Public !== PENDING_KEY_EXCHANGE;
        if (usable && !this.peerKeys.has(row.peerId)) this.peerKeys.set(row.peerId, row.x25519Public);
        const name = displayText(row.displayName);
        if (name) messageStore.rememberDisplayName(row.peerId, name);
      }
      this.bumpVersion();
      log.crypto.info(`loaded ${rows.length} known peer keys`);
    } catch (error) {
      log.crypto.warn("failed to load known keys", error);
    }
  }

  readonly handleKeyExchange = async (
    context: MessageContext,
    peerId: string,
    message: PeerMessageMap["key-exchange"],
  ): Promise<void> => {
    const key = message.x25519PublicKey.toLowerCase();
    if (!(await verify(peerId, key, message.signature))) {
      log.crypto.warn(`REJECTED X25519 key from ${peer8(peerId)} — invalid signature`);
      metrics.increment("crypto.key_exchange_rejected");
      return;
    }
    this.peerKeys.set(peerId, key);
    this.bumpVersion();
    metrics.increment("crypto.key_exchanges");
    log.crypto.info(`verified X25519 key from ${peer8(peerId)}`);
    for (const listener of [...this.keyListeners]) listener(peerId);
    await this.checkPinnedKey(peerId, key);

    const listed = context.peers?.find((peer) => peer.peerId === peerId);
    if (listed?.displayName) rememberPeerName(peerId, listed.displayName, "failed to persist peer display name:");
    if (typeof message.appVersion === "string") context.recordPeerVersion?.(peerId, message.appVersion);
  };

  private async checkPinnedKey(peerId: string, key: string): Promise<void> {
    try {
      const pinned = await invoke<KnownKeyRow | null>("db_get_known_key", { peerId });
      if (!pinned) {
        await invoke("db_save_known_key", { peerId, x25519Public: key });
        log.tofu.info(`pinned key for ${peer8(peerId)}`);
      } else if (pinned.x25519Public === key) {
        await invoke("db_save_known_key", { peerId, x25519Public: key });
      } else if (this.warnings.get(peerId)?.newKey !== key) {
        // The same new key on a later link is the same change, not another one.
        metrics.increment("crypto.key_warnings");
        log.tofu.warn(`KEY CHANGED for ${peer8(peerId)}`);
        this.warnings.set(peerId, { oldKey: pinned.x25519Public, newKey: key });
        this.changes.notify();
      }
    } catch (error) {
      log.tofu.warn("failed to check known key:", error);
    }
  }

  readonly handleKeyRotated = async (
    _context: MessageContext,
    peerId: string,
    message: PeerMessageMap["key-rotated"],
  ): Promise<void> => {
    const newPeerId = message.newPublicKey.toLowerCase();
    if (!(await verify(message.oldPublicKey, newPeerId, message.signature))) {
      log.crypto.warn(`REJECTED key-rotated from ${peer8(peerId)} — invalid signature`);
      metrics.increment("crypto.key_exchange_rejected");
      return;
    }
    // The old key stands for the new id until the new identity's own exchange, which then warns.
    const x25519Public = this.peerKeys.get(peerId) ?? PENDING_KEY_EXCHANGE;
    try {
      await invoke("db_save_known_key", { peerId: newPeerId, x25519Public });
      log.tofu.info(`key rotation: ${peer8(peerId)} → ${peer8(newPeerId)}`);
    } catch (error) {
      log.tofu.warn("failed to save rotated key:", error);
    }
    this.rotations = [...this.rotations, { oldPeerId: peerId, newPeerId, timestamp: Date.now() }];
    metrics.increment("crypto.key_rotations");
    log.crypto.info(`peer ${peer8(peerId)} rotated keys → ${peer8(newPeerId)}`);
    this.changes.notify();
  };

  /** Accepts the new key of a warning: it becomes the pinned key. */
  async dismissKeyWarning(peerId: string): Promise<void> {
    const warning = this.warnings.get(peerId);
    if (!warning) return;
    this.warnings.delete(peerId);
    this.changes.notify();
    try {
      await invoke("db_save_known_key", { peerId, x25519Public: warning.newKey });
    } catch (error) {
      log.tofu.warn("failed to save acknowledged key:", error);
    }
  }

  dismissKeyRotation(oldPeerId: string): void {
    this.rotations = this.rotations.filter((rotation) => rotation.oldPeerId !== oldPeerId);
    this.changes.notify();
  }

  private bumpVersion(): void {
    this.keyVersion += 1;
    this.changes.notify();
  }
}

/** Tells every open link that the local identity moved; peers whose link is closed are not told later. */
export function broadcastKeyRotation(links: PeerLinks, oldPublicKey: string, newPublicKey: string, signature: string): void {
  const text = wire({ type: "key-rotated", oldPublicKey, newPublicKey, signature });
  for (const peerId of links.getConnectedPeerIds()) links.sendTo(peerId, text);
}

export const keyTrust = new KeyTrust();
