import { describe, expect, it } from "vitest";
import { invoke } from "../../bridge/invoke";
import { setUpIdentity, useRealHostPerTest } from "../../bridge/test-host";
import { MessageStore } from "../message-store";
import { chatMessage } from "../message-store/test-fixtures";
import { MIGRATION_SETTING, migrateContactsV1 } from "./contact-migration";
import { ContactStore, type ContactRow } from "./contact-store";

const host = useRealHostPerTest();
const [TALKED, SILENT, ALREADY] = ["d".repeat(64), "e".repeat(64), "f".repeat(64)];

describe("migrateContactsV1", () => {
  it("adds only peers with a known key and messages, and never runs again", async () => {
    const me = await setUpIdentity(host.current().transport, "alice", "password1");
    for (const peerId of [TALKED, SILENT, ALREADY]) {
      await invoke("db_save_known_key", { peerId, x25519Public: "0".repeat(64) });
    }
    await invoke("db_update_known_key_display_name", { peerId: ALREADY, displayName: "Already" });
    const messages = new MessageStore();
    messages.addMessage(chatMessage("M00000001", TALKED, me));
    messages.addMessage(chatMessage("M00000002", me, ALREADY));
    await messages.settled();

    const store = new ContactStore();
    await store.addContact(ALREADY, "Already", "pending", "incoming");
    await migrateContactsV1(store);

    expect(store.getContact(TALKED)).toMatchObject({ displayName: TALKED.slice(0, 8), status: "accepted", direction: "outgoing" });
    expect(store.getContact(SILENT)).toBeUndefined();
    expect(store.contactStatus(ALREADY)).toEqual({ status: "pending", direction: "incoming" });
    expect(await invoke("db_get_app_setting", { key: MIGRATION_SETTING })).toBe("true");

    await invoke("db_remove_contact", { peerId: TALKED });
    await migrateContactsV1(new ContactStore());
    const stored = await invoke<ContactRow[]>("db_get_contacts");
    expect(stored.map((row) => row.peerId)).toEqual([ALREADY]);
  });
});
