import { invoke } from "../../bridge/invoke";

/** Opens a body a peer sealed for us (or we sealed for it) under the key agreed with that peer. */
export function decryptFromPeer(key: string, peerId: string, ciphertextHex: string): Promise<string> {
  return invoke<string>("decrypt_from_peer", { remoteX25519PublicHex: key, remotePeerId: peerId, ciphertextHex });
}
