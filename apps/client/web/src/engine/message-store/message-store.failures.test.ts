import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../../bridge/host-transport";
import { metrics } from "../../diagnostics/metrics";
import { MessageStore } from "./message-store";
import { ALICE, BOB, chatMessage } from "./test-fixtures";

// A host that fails chosen commands: the only way to make a real database refuse writes on cue.
function failingHost(failures: Record<string, number>) {
  const calls: string[] = [];
  setHostTransport({
    async call(command) {
      calls.push(command);
      if ((failures[command] ?? 0) > 0) {
        failures[command]! -= 1;
        throw "insert failed: disk I/O error";
      }
      if (command.startsWith("db_get") || command === "db_get_all_reactions") return [];
      return command === "db_prune_deleted_ids" ? 0 : null;
    },
  });
  return calls;
}

let lines: string[][] = [];
beforeEach(() => {
  lines = [];
  for (const level of ["warn", "error", "log"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => void lines.push(parts.map(String)));
  }
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setHostTransport(null);
});

describe("MessageStore persistence failures", () => {
  it("retries after 1 s and 2 s, then marks the message failed and counts it", async () => {
    const calls = failingHost({ db_add_message: 3 });
    const store = new MessageStore();
    const failedBefore = metrics.get("messages.persist_failed");
    const message = chatMessage("01", ALICE, BOB);
    store.addMessage(message);
    await vi.advanceTimersByTimeAsync(999);
    expect(calls.filter((c) => c === "db_add_message")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.filter((c) => c === "db_add_message")).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1999);
    expect(store.getStatus(message, ALICE)).toBe("queued");
    await vi.advanceTimersByTimeAsync(1);
    await store.settled();

    expect(calls.filter((c) => c === "db_add_message")).toHaveLength(3);
    expect(store.getStatus(message, ALICE)).toBe("failed");
    expect(store.getMessage("01")).toBeDefined();
    expect(metrics.get("messages.persist_failed") - failedBefore).toBe(1);
    expect(lines).toEqual(
      expect.arrayContaining([
        ["[db]", "persist failed (attempt 1/3), retrying:", "insert failed: disk I/O error"],
        ["[db]", "persist failed (attempt 2/3), retrying:", "insert failed: disk I/O error"],
        ["[db]", "failed to persist message after 3 attempts:", "insert failed: disk I/O error"],
      ]),
    );
    store.clearFailed("01");
    expect(store.getStatus(message, ALICE)).toBe("queued");
  });

  it("is not marked failed when the third attempt succeeds", async () => {
    failingHost({ db_add_message: 2 });
    const store = new MessageStore();
    const message = chatMessage("01", ALICE, BOB);
    store.addMessage(message);
    await vi.advanceTimersByTimeAsync(3000);
    await store.settled();
    expect(store.getStatus(message, ALICE)).toBe("queued");
  });

  it("keeps memory as it is when background writes fail, logging each", async () => {
    failingHost({ db_mark_delivered: 1, db_edit_message: 1, db_delete_single_message: 1, db_add_reaction: 1 });
    const store = new MessageStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.addMessage(chatMessage("02", ALICE, BOB));
    store.markSent("01");
    store.applyEdit("01", "changed", false);
    store.deleteMessage("02");
    store.addReaction("01", "👍", BOB);
    await store.settled();
    expect(store.getMessage("01")).toMatchObject({ body: "changed", edited: true });
    expect(store.getStatus(store.getMessage("01")!, ALICE)).toBe("sent");
    expect(store.getMessage("02")).toBeUndefined();
    expect(store.hasReacted("01", "👍", BOB)).toBe(true);
    expect(lines.map((l) => l[1])).toEqual(
      expect.arrayContaining([
        "failed to persist delivery status:",
        "failed to persist message edit:",
        "failed to persist message deletion:",
        "failed to persist reaction:",
      ]),
    );
  });

  it("goes on loading messages, reactions and the sweep when the tombstones cannot be read", async () => {
    const calls = failingHost({ db_prune_deleted_ids: 1 });
    const store = new MessageStore();
    await store.loadAllMessages();
    expect(calls).toEqual(["db_prune_deleted_ids", "db_get_messages_page", "db_get_all_reactions"]);
    expect(lines.map((l) => l[1])).toContain("failed to load deleted message IDs:");
    expect(vi.getTimerCount()).toBe(1);
    store.stopExpirySweep();
  });

  it("ends the history load when the listing fails, so that what waits for it goes on", async () => {
    const calls = failingHost({ db_get_messages_page: 1 });
    const store = new MessageStore();
    await store.loadAllMessages();
    expect([store.loadingHistory, calls]).toEqual([false, ["db_prune_deleted_ids", "db_get_deleted_message_ids", "db_get_messages_page", "db_get_all_reactions"]]);
    expect(lines.map((l) => l[1])).toContain("failed to load messages from SQLite:");
    store.stopExpirySweep();
  });
});
