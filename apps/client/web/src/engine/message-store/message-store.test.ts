import { afterEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../../bridge/host-transport";
import { invoke } from "../../bridge/invoke";
import { useRealHostPerTest } from "../../bridge/test-host";
import { metrics } from "../../diagnostics/metrics";
import { payloadOf, type ChatMessageRow } from "./message-rows";
import { FIRST_PAGE_ROWS, LATER_PAGE_ROWS, MAX_ROWS_PER_WRITE, MessageStore } from "./message-store";
import { MAX_SENT_IDS } from "./status-sets";
import { ALICE, BOB, CAROL, chatMessage, GROUP, sequentialIds } from "./test-fixtures";

const host = useRealHostPerTest();
const stores: MessageStore[] = [];

function newStore(isGroup?: (id: string) => boolean): MessageStore {
  const store = new MessageStore(isGroup);
  stores.push(store);
  return store;
}

afterEach(async () => {
  for (const store of stores.splice(0)) {
    store.stopExpirySweep();
    await store.settled();
  }
  vi.restoreAllMocks();
});

async function storedRows(): Promise<ChatMessageRow[]> {
  return invoke<ChatMessageRow[]>("db_get_all_messages");
}

/** Passes every command to the real host, but the first `times` inserts fail as a locked database does. */
function refuseInserts(times: number, command = "db_add_message"): { remaining(): number } {
  const real = host.current().transport;
  let refusals = times;
  setHostTransport({
    call(name, args) {
      if (name === command && refusals-- > 0) return Promise.reject("insert failed: database is locked");
      return real.call(name, args);
    },
  });
  return { remaining: () => refusals };
}

describe("MessageStore against the real host", () => {
  it("adds once, counts the duplicate, persists, and reloads into a fresh store", async () => {
    const store = newStore();
    const duplicatesBefore = metrics.get("messages.duplicate");
    const receivedBefore = metrics.get("messages.received");
    const message = chatMessage("01A", ALICE, BOB, { replyTo: "009", expiresAt: 0 });
    expect(store.addMessage(message)).toBe(true);
    expect(store.addMessage({ ...message, body: "other" })).toBe(false);
    expect(metrics.get("messages.duplicate") - duplicatesBefore).toBe(1);
    expect(metrics.get("messages.received") - receivedBefore).toBe(1);
    await store.settled();

    expect(await storedRows()).toMatchObject([{ id: "01A", body: "body of 01A", replyTo: "009", deliveryStatus: 0 }]);
    const reloaded = newStore();
    await reloaded.loadAllMessages();
    expect(reloaded.getConversation(BOB, ALICE).map((m) => [m.id, m.body, m.replyTo])).toEqual([["01A", "body of 01A", "009"]]);
  });

  it("adds many at once as single adds would, with one notice and one write, and falls back to single writes", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.addMessage(chatMessage("02", ALICE, BOB));
    store.deleteMessage("02");
    let notices = 0;
    store.messagesChanged.subscribe(() => (notices += 1));
    const batch = ["03", "01", "02", "03", "04"].map((id) => chatMessage(id, BOB, ALICE));
    expect(store.addMessages(batch).map((m) => m.id)).toEqual(["03", "04"]);
    expect(notices).toBe(1);
    expect(store.addMessages([chatMessage("01", BOB, ALICE)])).toEqual([]);
    expect(notices).toBe(1);
    await store.settled();
    expect((await storedRows()).map((row) => [row.id, row.senderPeerId])).toEqual([["01", ALICE], ["03", BOB], ["04", BOB]]);
    expect(host.current().calls.filter((call) => call.command === "db_add_messages")).toHaveLength(1);

    refuseInserts(1, "db_add_messages");
    store.addMessages(["05", "06"].map((id) => chatMessage(id, BOB, ALICE)));
    await store.settled();
    expect((await storedRows()).map((row) => row.id)).toEqual(["01", "03", "04", "05", "06"]);
  });

  it("restores statuses from the stored delivery level and never lowers one", async () => {
    const store = newStore();
    for (const id of ["01", "02", "03", "04"]) store.addMessage(chatMessage(id, ALICE, BOB));
    store.markSent("02");
    store.markDelivered(["03"]);
    store.markRead(["04"]);
    store.markSent("04");
    await store.settled();

    const reloaded = newStore();
    await reloaded.loadAllMessages();
    const statuses = ["01", "02", "03", "04"].map((id) => reloaded.getStatus(reloaded.getMessage(id)!, ALICE));
    expect(statuses).toEqual(["queued", "sent", "delivered", "read"]);
  });

  it("writes a receipt batch only for the ids it changes", async () => {
    const store = newStore();
    for (const id of ["01", "02", "03"]) store.addMessage(chatMessage(id, ALICE, BOB));
    await store.settled();
    const calls = host.current().calls;
    const batchesBefore = calls.filter((c) => c.command === "db_mark_delivered_batch").length;
    const notified = vi.fn();
    store.messagesChanged.subscribe(notified);

    store.markRead(["01"]);
    store.markRead(["01"]);
    store.markRead(["01", "02"]);
    await store.settled();

    const batches = calls.filter((c) => c.command === "db_mark_delivered_batch").slice(batchesBefore);
    expect(batches.map((c) => c.args)).toEqual([
      { ids: ["01"], status: 3 },
      { ids: ["02"], status: 3 },
    ]);
    expect(notified).toHaveBeenCalledTimes(2);
  });

  it("keeps a deleted id out of memory and the database, also after a reload", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.addReaction("01", "👍", BOB);
    expect(store.deleteMessage("01")).toBe(true);
    expect(store.reactionsOf("01")).toBeUndefined();
    await store.settled();
    expect(await storedRows()).toEqual([]);

    const reloaded = newStore();
    await reloaded.loadAllMessages();
    const duplicatesBefore = metrics.get("messages.duplicate");
    expect(reloaded.addMessage(chatMessage("01", ALICE, BOB))).toBe(false);
    expect(metrics.get("messages.duplicate")).toBe(duplicatesBefore);
    await reloaded.settled();
    expect(await storedRows()).toEqual([]);
  });

  it("does nothing when deleting an id it does not hold", async () => {
    const store = newStore();
    const callsBefore = host.current().calls.length;
    expect(store.deleteMessage("01UNKNOWN")).toBe(false);
    await store.settled();
    expect(host.current().calls.length).toBe(callsBefore);
    expect(await invoke("db_get_deleted_message_ids")).toEqual([]);
    expect(store.addMessage(chatMessage("01UNKNOWN", ALICE, BOB))).toBe(true);
  });

  it("loads a history of several pages newest first: the newest page shown first, then all of it in order", async () => {
    const isGroup = (id: string) => id === GROUP;
    // Own messages to Bob, every fifth from Bob and every seventh to the group: more own sent-only ones than
    // the sent set keeps, so the newest must be the ones kept.
    const count = FIRST_PAGE_ROWS + LATER_PAGE_ROWS + 1000;
    const ids = sequentialIds(count);
    const messages = ids.map((id, i) => chatMessage(id, i % 5 === 0 ? BOB : ALICE, i % 5 === 0 ? ALICE : i % 7 === 0 ? GROUP : BOB));
    for (let start = 0; start < count; start += MAX_ROWS_PER_WRITE) {
      await invoke("db_add_messages", { messages: messages.slice(start, start + MAX_ROWS_PER_WRITE).map(payloadOf) });
    }
    const own = ids.filter((_, i) => i % 5 !== 0);
    expect(own.length).toBeGreaterThan(MAX_SENT_IDS);
    await invoke("db_mark_delivered_batch", { ids: own, status: 1 });
    await invoke("db_mark_delivered_batch", { ids: [ids[count - 1]], status: 3 });
    const deleted = ids[1];
    await invoke("db_delete_single_message", { id: deleted });

    const reloaded = newStore(isGroup);
    const seen: number[] = [];
    reloaded.messagesChanged.subscribe(() => seen.push(reloaded.getConversation(ALICE, BOB).length + reloaded.getGroupConversation(GROUP).length));
    await reloaded.loadAllMessages();

    const direct = messages.filter((m) => m.recipientPeerId !== GROUP && m.id !== deleted).map((m) => m.id);
    const group = messages.filter((m) => m.recipientPeerId === GROUP).map((m) => m.id);
    expect(reloaded.cachedCount).toBe(count - 1);
    expect(reloaded.getConversation(ALICE, BOB).map((m) => m.id)).toEqual(direct);
    expect(reloaded.getGroupConversation(GROUP).map((m) => m.id)).toEqual(group);
    // One notice with the newest page, one with everything.
    expect(seen).toEqual([FIRST_PAGE_ROWS, count - 1]);
    const status = (id: string) => reloaded.getStatus(reloaded.getMessage(id)!, ALICE);
    const dropped = own.length - MAX_SENT_IDS;
    expect([status(own[dropped - 1]!), status(own[dropped]!), status(own[own.length - 2]!), status(ids[count - 1]!)]).toEqual([
      "queued",
      "sent",
      "sent",
      "read",
    ]);
  });

  it("skips stored rows that are tombstoned, even when the row came back", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.deleteMessage("01");
    await store.settled();
    // As replication would: the row reappears although its tombstone is there.
    await invoke("db_add_message", { message: { ...chatMessage("01", ALICE, BOB) } });
    const reloaded = newStore();
    await reloaded.loadAllMessages();
    expect(reloaded.getMessage("01")).toBeUndefined();
  });

  it("persists edits and gives the edited record a new plaintext cache key", async () => {
    const store = newStore();
    const message = chatMessage("01", BOB, ALICE, { encrypted: true, body: "c0ffee" });
    store.addMessage(message);
    store.cacheDecrypted(store.getMessage("01")!, "old text");
    expect(store.cachedPlaintext(store.getMessage("01")!)).toBe("old text");

    const before = store.getMessage("01");
    expect(store.applyEdit("01", "beef", true)).toBe(true);
    const edited = store.getMessage("01")!;
    expect(edited).not.toBe(before);
    expect(edited).toMatchObject({ body: "beef", encrypted: true, edited: true });
    expect(store.cachedPlaintext(edited)).toBeUndefined();
    store.cacheDecrypted(edited, "new text");
    expect(store.cachedPlaintext(edited)).toBe("new text");
    expect(store.applyEdit("nope", "x", false)).toBe(false);
    await store.settled();

    const [row] = await storedRows();
    expect(row).toMatchObject({ body: "beef", encrypted: true, edited: true, editedAt: edited.editedAt });
    const reloaded = newStore();
    await reloaded.loadAllMessages();
    // The key survives a reload, so a plaintext cached under it would still be found.
    expect(reloaded.getMessage("01")).toMatchObject({ edited: true, editedAt: edited.editedAt });
  });

  it("seals a queued plaintext once, keeping the text readable and the record unedited", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB, { body: "hello" }));
    const ciphertext = "c0ffee";
    expect(store.sealMessage("01", "someone else's text", ciphertext)).toBeUndefined();
    const sealed = store.sealMessage("01", "hello", ciphertext)!;
    expect(sealed).toMatchObject({ body: ciphertext, encrypted: true });
    expect(sealed.edited).toBeUndefined();
    expect(store.cachedPlaintext(sealed)).toBe("hello");
    expect(store.sealMessage("01", ciphertext, "beef")).toBeUndefined();
    expect(store.sealMessage("nope", "x", "beef")).toBeUndefined();
    await store.settled();

    const [row] = await storedRows();
    expect(row).toMatchObject({ body: ciphertext, encrypted: true, edited: false });
  });

  it("shows rows replication wrote behind its back: older ones in place, edits, deletions and reactions", async () => {
    const store = newStore();
    for (const id of ["01", "03", "05"]) store.addMessage(chatMessage(id, ALICE, BOB));
    store.addReaction("01", "👍", BOB);
    store.addReaction("03", "🎉", ALICE);
    await store.settled();
    // What applying another device's changes leaves in the database.
    for (const id of ["02", "06"]) await invoke("db_add_message", { message: chatMessage(id, BOB, ALICE) });
    await invoke("db_mark_delivered", { id: "06", status: 2 });
    await invoke("db_edit_message", { id: "05", newBody: "edited", encrypted: false, editedAt: 9 });
    await invoke("db_delete_single_message", { id: "03" });
    await invoke("db_remove_reaction", { messageId: "01", emoji: "👍", peerId: BOB });
    await invoke("db_add_reaction", { messageId: "02", emoji: "👀", peerId: ALICE });

    const notified = vi.fn();
    store.messagesChanged.subscribe(notified);
    const touched = ["02", "03", "05", "06", "never-stored"];
    await store.showStored(touched);
    await store.showStoredReactions(["01", "02"]);
    expect(store.getConversation(ALICE, BOB).map((m) => m.id)).toEqual(["01", "02", "05", "06"]);
    expect(store.getMessage("05")).toMatchObject({ body: "edited", edited: true, editedAt: 9 });
    expect(store.getStatus(store.getMessage("06")!, BOB)).toBe("delivered");
    expect(store.addMessage(chatMessage("03", ALICE, BOB))).toBe(false);
    expect([store.reactionsOf("01"), store.reactionsOf("02"), store.reactionsOf("03")]).toEqual([
      undefined,
      new Map([["👀", [ALICE]]]),
      undefined,
    ]);
    expect(notified).toHaveBeenCalledTimes(1);
    await store.showStored(touched);
    expect(notified).toHaveBeenCalledTimes(1);
  });

  it("tells the lists of conversations when one appears or goes, replicated or not, and not for every message", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    await store.settled();
    const notified = vi.fn();
    store.conversationsChanged.subscribe(notified);

    // Another device's rows: one more in a known conversation, then the first with carol.
    await invoke("db_add_message", { message: chatMessage("02", BOB, ALICE) });
    await store.showStored(["02"]);
    expect(notified).not.toHaveBeenCalled();
    await invoke("db_add_message", { message: chatMessage("03", CAROL, ALICE) });
    await store.showStored(["03"]);
    expect(notified).toHaveBeenCalledTimes(1);
    expect(store.conversationPeers(ALICE)).toContain(CAROL);

    store.addMessage(chatMessage("04", ALICE, CAROL));
    expect(notified).toHaveBeenCalledTimes(1);
    store.deleteMessage("03");
    store.deleteMessage("04");
    expect(notified).toHaveBeenCalledTimes(2);
    expect(store.conversationPeers(ALICE)).not.toContain(CAROL);
  });

  it("rebuilds on reload the very conversation lists its adds made", async () => {
    const isGroup = (id: string) => id === GROUP;
    const store = newStore(isGroup);
    // Out of id order, both directions of a pair, a group (also listed under its sender) and a note to self.
    const adds: [string, string, string][] = [
      ["05", ALICE, BOB],
      ["02", BOB, ALICE],
      ["07", ALICE, CAROL],
      ["03", CAROL, GROUP],
      ["01", ALICE, GROUP],
      ["06", ALICE, ALICE],
      ["04", BOB, ALICE],
    ];
    for (const [id, from, to] of adds) store.addMessage(chatMessage(id, from, to));
    await store.settled();
    const reloaded = newStore(isGroup);
    await reloaded.loadAllMessages();

    const lists = (s: MessageStore) =>
      [...[[ALICE, BOB], [ALICE, CAROL], [ALICE, ALICE], [CAROL, GROUP]].map(([a, b]) => s.getConversation(a!, b!)), s.getGroupConversation(GROUP)].map(
        (list) => list.map((m) => m.id),
      );
    expect(lists(store)).toEqual([["02", "04", "05"], ["07"], ["06"], ["03"], ["01", "03"]]);
    expect(lists(reloaded)).toEqual(lists(store));
    expect(reloaded.conversationPeers(ALICE).sort()).toEqual(store.conversationPeers(ALICE).sort());
  });

  it("clears one conversation with tombstones, leaving others", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.addMessage(chatMessage("02", BOB, ALICE));
    store.addMessage(chatMessage("03", ALICE, CAROL));
    await store.settled();
    await store.clearConversation(ALICE, BOB);
    expect(store.getConversation(ALICE, BOB)).toEqual([]);
    expect(store.getConversation(ALICE, CAROL)).toHaveLength(1);
    expect((await storedRows()).map((r) => r.id)).toEqual(["03"]);
    expect(store.addMessage(chatMessage("02", BOB, ALICE))).toBe(false);
  });

  it("clears everything and leaves no tombstones behind", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.deleteMessage("01");
    store.addMessage(chatMessage("02", ALICE, BOB));
    await store.settled();
    await store.clearAllMessages();
    expect(store.cachedCount).toBe(0);
    expect(await storedRows()).toEqual([]);
    expect(await invoke("db_get_deleted_message_ids")).toEqual([]);
    expect(store.addMessage(chatMessage("01", ALICE, BOB))).toBe(true);
  });

  it("persists reactions and reloads them in first-recorded order", async () => {
    const store = newStore();
    expect(store.addReaction("01", "👍", BOB)).toBe(true);
    expect(store.addReaction("01", "👍", BOB)).toBe(false);
    expect(store.addReaction("01", "🎉", ALICE)).toBe(true);
    expect(store.addReaction("01", "👍", ALICE)).toBe(true);
    expect(store.removeReaction("01", "🎉", ALICE)).toBe(true);
    expect(store.removeReaction("01", "🎉", ALICE)).toBe(false);
    await store.settled();

    const reloaded = newStore();
    await reloaded.loadAllMessages();
    expect(reloaded.reactionsOf("01")).toEqual(new Map([["👍", [BOB, ALICE]]]));
    expect(reloaded.hasReacted("01", "👍", ALICE)).toBe(true);
    expect(reloaded.reactionsOf("02")).toBeUndefined();
  });

  it("loads an empty database, then still loads reactions and sweeps expired messages", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"], now: 1_700_000_000_000 });
    try {
      await invoke("db_add_reaction", { messageId: "X", emoji: "👍", peerId: BOB });
      const store = newStore();
      await store.loadAllMessages();
      expect(store.reactionsOf("X")).toBeDefined();

      const now = Date.now();
      store.addMessage(chatMessage("01", ALICE, BOB, { expiresAt: now + 5000 }));
      store.addMessage(chatMessage("02", ALICE, BOB, { expiresAt: 0 }));
      store.addMessage(chatMessage("03", ALICE, BOB, { expiresAt: now + 60_000 }));
      store.addMessage(chatMessage("04", ALICE, BOB));
      vi.advanceTimersByTime(9_999);
      expect(store.cachedCount).toBe(4);
      vi.advanceTimersByTime(1);
      expect(store.getConversation(ALICE, BOB).map((m) => m.id)).toEqual(["02", "03", "04"]);
      await store.settled();
      expect((await storedRows()).map((r) => r.id)).toEqual(["02", "03", "04"]);
      expect(await invoke("db_get_deleted_message_ids")).toEqual(["01"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("decrypts for display, keeps what it cannot decrypt, and feeds plaintext to search", async () => {
    const store = newStore();
    store.addMessage(chatMessage("01", BOB, ALICE, { body: "plain words" }));
    store.addMessage(chatMessage("02", BOB, ALICE, { encrypted: true, body: "00ff" }));
    store.addMessage(chatMessage("03", ALICE, BOB, { encrypted: true, body: "abcd" }));
    store.cacheDecrypted(store.getMessage("03")!, "remembered secretword");
    const asked: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const shown = await store.decryptConversation(ALICE, BOB, (peer) => {
        asked.push(peer);
        return "11".repeat(32);
      });
      expect(shown.map((m) => m.body)).toEqual(["plain words", "00ff", "remembered secretword"]);
      expect(asked).toEqual([BOB]);
      expect(warn.mock.calls.some((call) => call[1] === "failed to decrypt message")).toBe(true);
    } finally {
      warn.mockRestore();
    }
    const withoutKey = await store.decryptConversation(ALICE, BOB, () => null);
    expect(withoutKey[1]!.body).toBe("00ff");
    await store.settled();
    expect((await store.searchMessages("secretword", 10)).map((r) => r.messageId)).toEqual(["03"]);
    expect((await store.searchMessages("words", 10)).map((r) => r.messageId)).toEqual(["01"]);
    const callsBefore = host.current().calls.length;
    expect(await store.searchMessages("   ", 10)).toEqual([]);
    expect(host.current().calls.length).toBe(callsBefore);
  });

  it("writes edits, statuses and deletions made while a retry was pending once the row exists", async () => {
    refuseInserts(2);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.addMessage(chatMessage("02", ALICE, BOB));
    store.applyEdit("01", "edited before stored", false);
    store.markRead(["01"]);
    store.deleteMessage("02");
    await store.settled();

    expect(await storedRows()).toMatchObject([{ id: "01", body: "edited before stored", edited: true, deliveryStatus: 3 }]);
    expect(store.getStatus(store.getMessage("01")!, ALICE)).toBe("read");
  });

  it("does not bring back a message whose write was still being retried when everything was cleared", async () => {
    const inserts = refuseInserts(1);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    await vi.waitFor(() => expect(inserts.remaining()).toBeLessThan(1));
    await store.clearAllMessages();
    await store.settled();
    expect(await storedRows()).toEqual([]);
  });
});

