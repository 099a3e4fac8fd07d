import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import { displayText } from "../../lib/display-text";
import { messageStore } from "../message-store";

/**
 * Remembers a name a peer announced, cleaned for display, and stores it with the peer's known key.
 * Returns the cleaned name (empty when nothing showable was left).
 */
export function rememberPeerName(peerId: string, name: string, failure: string): string {
  const shown = displayText(name);
  if (!shown) return shown;
  messageStore.rememberDisplayName(peerId, shown);
  invoke("db_update_known_key_display_name", { peerId, displayName: shown }).catch((error: unknown) =>
    log.db.error(failure, error),
  );
  return shown;
}
