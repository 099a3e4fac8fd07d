import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import type { ContactStore } from "./contact-store";
import type { KnownKeyRow } from "./key-trust";

export const MIGRATION_SETTING = "contacts_migration_v1_completed";

async function migrationDone(): Promise<boolean> {
  try {
    return (await invoke<string | null>("db_get_app_setting", { key: MIGRATION_SETTING })) === "true";
  } catch {
    return false; // an unreadable setting runs the migration again, which only re-adds what is missing
  }
}

/**
 * Once per database: peers we have a pinned key and messages with, from before contacts existed,
 * become accepted contacts. A failure leaves the setting unset so the next start tries again.
 */
export async function migrateContactsV1(store: ContactStore): Promise<void> {
  if (await migrationDone()) {
    log.db.debug("contact migration already completed, skipping");
    return;
  }
  let added = 0;
  try {
    const keys = await invoke<KnownKeyRow[]>("db_get_all_known_keys");
    const withMessages = new Set(await invoke<string[]>("db_get_peer_ids_with_messages"));
    for (const key of keys) {
      if (store.getContact(key.peerId) || !withMessages.has(key.peerId)) continue;
      const displayName = key.displayName || key.peerId.slice(0, 8);
      await invoke("db_add_contact", { peerId: key.peerId, displayName, status: "accepted", direction: "outgoing" });
      store.enterMigrated({ peerId: key.peerId, displayName, addedAt: Date.now(), status: "accepted", direction: "outgoing" });
      added += 1;
    }
    await invoke("db_set_app_setting", { key: MIGRATION_SETTING, value: "true" });
    if (added > 0) {
      log.db.info(`migrated ${added} known peers with message history to contacts`);
    } else {
      log.db.debug("no known peers with message history to migrate");
    }
  } catch (error) {
    log.db.warn("failed to migrate known peers to contacts:", error);
  } finally {
    if (added > 0) store.changes.notify();
  }
}
