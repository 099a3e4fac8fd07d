import { invoke } from "../../bridge/invoke";
import type { PeerLinks } from "../../network/peer-channel";
import { broadcastKeyRotation } from "./key-trust";

/** What `rotate_identity` gives: both ids and the old identity's signature over the new one. */
export interface RotationResult {
  old_public_key: string;
  new_public_key: string;
  signature: string;
}

/**
 * Moves the local user to the identity the new credentials derive and tells every open link, signed
 * by the old identity. The caller reloads the page afterwards so that everything starts over under
 * the new id.
 */
export async function rotateIdentity(
  links: PeerLinks,
  currentPassword: string,
  newUsername: string,
  newPassword: string,
): Promise<RotationResult> {
  const result = await invoke<RotationResult>("rotate_identity", { currentPassword, newUsername, newPassword });
  broadcastKeyRotation(links, result.old_public_key, result.new_public_key, result.signature);
  return result;
}
