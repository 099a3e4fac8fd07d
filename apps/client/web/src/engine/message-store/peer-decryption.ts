import { invoke } from "../../bridge/invoke";

/** The most bodies the host opens in one batch. */
export const MAX_DECRYPT_BATCH = 500;

/** One body of a batch: its plaintext, or the sentence saying why it did not open. */
export type OpenedBody = { text: string } | { error: string };

/** Opens a body a peer sealed for us (or we sealed for it) under the key agreed with that peer. */
export function decryptFromPeer(key: string, peerId: string, ciphertextHex: string): Promise<string> {
  return invoke<string>("decrypt_from_peer", { remoteX25519PublicHex: key, remotePeerId: peerId, ciphertextHex });
}

/** Opens up to MAX_DECRYPT_BATCH bodies of one peer at once, each answered in order. */
export function decryptBatchFromPeer(key: string, peerId: string, ciphertextsHex: readonly string[]): Promise<OpenedBody[]> {
  return invoke<OpenedBody[]>("decrypt_batch_from_peer", { remoteX25519PublicHex: key, remotePeerId: peerId, ciphertextsHex });
}
