import { invoke } from "../../bridge/invoke";
import type { DirectContext } from "./direct-context";

/** How a text for a peer travels: sealed for its verified key, in the clear, or held back until a key is known. */
export type Sealing = { kind: "seal"; key: string } | { kind: "plain" } | { kind: "hold" };

/**
 * Nothing goes to a peer in the clear unless it announced itself a bot (automated peers may not speak
 * the key exchange) or it is the local user, whose notes never leave their own devices.
 */
export function sealingFor(context: DirectContext, peerId: string): Sealing {
  const key = context.keys.getPeerX25519Key(peerId);
  if (key) return { kind: "seal", key };
  if (peerId === context.localPeerId || context.isBotPeer(peerId)) return { kind: "plain" };
  return { kind: "hold" };
}

export function encryptForPeer(key: string, peerId: string, plaintext: string): Promise<string> {
  return invoke<string>("encrypt_for_peer", { remoteX25519PublicHex: key, remotePeerId: peerId, plaintext });
}
