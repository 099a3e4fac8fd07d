import { rotateIdentity } from "../../engine/contacts";
import { readStored } from "../../lib/web-storage";
import type { PeerLinks } from "../../network/peer-channel";

/** Set by an automated test run; nothing is exposed otherwise. */
export const AUTOMATION_KEY = "quorvale:automation";

declare global {
  interface Window {
    quorvaleAutomation?: {
      rotateIdentity(currentPassword: string, newUsername: string, newPassword: string): Promise<unknown>;
    };
  }
}

/**
 * Engine operations that have no screen yet, for automated runs of the real app. The page's own
 * scripts can reach the host anyway; this only saves a test from rebuilding the engine's steps.
 */
export function exposeAutomationHooks(links: PeerLinks): () => void {
  if (readStored(AUTOMATION_KEY) !== "true") return () => undefined;
  window.quorvaleAutomation = {
    rotateIdentity: (currentPassword, newUsername, newPassword) =>
      rotateIdentity(links, currentPassword, newUsername, newPassword),
  };
  return () => delete window.quorvaleAutomation;
}
