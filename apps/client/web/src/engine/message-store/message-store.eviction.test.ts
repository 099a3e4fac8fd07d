import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../bridge/invoke";
import { useRealHostPerTest } from "../../bridge/test-host";
import { MessageStore } from "./message-store";
import { ALICE, BOB, CAROL, chatMessage, sequentialIds } from "./test-fixtures";

useRealHostPerTest();
let store: MessageStore;
let infoLines: unknown[][];

beforeEach(() => {
  store = new MessageStore();
  infoLines = [];
  vi.spyOn(console, "log").mockImplementation((...parts: unknown[]) => void infoLines.push(parts));
  // Only the idle task uses a timer here (Node has no idle callback, so it is a zero-delay timeout).
  vi.useFakeTimers({ toFake: ["setTimeout"] });
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  await store.settled();
});

/** Encrypted bodies skip the search index, halving the host traffic of these large fills. */
function fill(ids: string[], to = BOB): void {
  for (const id of ids) store.addMessage(chatMessage(id, ALICE, id.endsWith("7") ? CAROL : to, { encrypted: true }));
}

describe("MessageStore eviction", { timeout: 180_000 }, () => {
  it("trims at most 5000 per idle moment down to 50000, keeping evicted records stored and free to return", async () => {
    const ids = sequentialIds(56_000);
    fill(ids.slice(0, 5000));
    store.markSent(ids[0]!);
    fill(ids.slice(5000));
    expect(vi.getTimerCount()).toBe(1); // one pending eviction, however many insertions
    const before = store.getConversation(ALICE, BOB);

    vi.runOnlyPendingTimers();
    expect(store.cachedCount).toBe(51_000);
    expect(infoLines).toContainEqual(["[db]", "evicted 5000 oldest messages from memory cache"]);
    expect(store.getMessage(ids[4999]!)).toBeUndefined();
    expect(store.getMessage(ids[5000]!)).toBeDefined();
    const lists = [store.getConversation(ALICE, BOB), store.getConversation(ALICE, CAROL)];
    expect(lists[0]).not.toBe(before);
    expect(lists[0]!.length + lists[1]!.length).toBe(51_000);
    expect(lists.every((list) => list[0]!.id === ids[5000] || list[0]!.id === ids[5007])).toBe(true);
    vi.runOnlyPendingTimers();
    expect(store.cachedCount).toBe(51_000); // nothing more until the next insertion

    fill(["N00000000"]);
    vi.runOnlyPendingTimers();
    expect(store.cachedCount).toBe(50_000);

    // With 50001 the oldest one goes at the next idle moment.
    const oldest = store.getConversation(ALICE, BOB)[0]!.id;
    fill(["N00000001"]);
    expect(store.cachedCount).toBe(50_001);
    vi.runOnlyPendingTimers();
    expect(store.cachedCount).toBe(50_000);
    expect(store.getMessage(oldest)).toBeUndefined();
    expect(infoLines).toContainEqual(["[db]", "evicted 1 oldest messages from memory cache"]);

    // Evicted, not deleted: still stored, not tombstoned, and free to come back without its old status.
    await store.settled();
    expect(await invoke("db_get_deleted_message_ids")).toEqual([]);
    expect((await invoke<unknown[]>("db_get_messages_since", { lastId: "" })).length).toBe(56_002);
    expect(store.addMessage(chatMessage(ids[0]!, ALICE, BOB))).toBe(true);
    expect(store.getStatus(store.getMessage(ids[0]!)!, ALICE)).toBe("queued");
  });
});
