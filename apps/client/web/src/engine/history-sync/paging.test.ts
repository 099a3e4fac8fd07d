import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../network/protocol/chat-message";
import { knownIdsWindow, recordsInRange } from "./catch-up-window";
import { fillPage, utf8Length } from "./page-fill";

const bytesOf = (items: unknown[]) => items.reduce<number>((sum, item) => sum + utf8Length(JSON.stringify(item)) + 1, 0);

describe("fillPage", () => {
  // "é" is one UTF-16 unit but two UTF-8 bytes: the budget counts bytes on the wire.
  it.each([
    { name: "stops at the count", items: ["a", "b", "c"], maxCount: 2, maxBytes: 100, taken: ["a", "b"], full: true, skipped: 0 },
    { name: "stops at the bytes", items: ["aa", "bb", "cc"], maxCount: 9, maxBytes: 10, taken: ["aa", "bb"], full: true, skipped: 0 },
    { name: "counts UTF-8 bytes", items: ["éé", "b"], maxCount: 9, maxBytes: 7, taken: ["éé"], full: true, skipped: 0 },
    { name: "passes over what fits no page", items: ["x".repeat(50), "a", "y".repeat(50), "b"], maxCount: 9, maxBytes: 10, taken: ["a", "b"], full: false, skipped: 2 },
    { name: "takes everything that fits", items: ["a", "b"], maxCount: 2, maxBytes: 8, taken: ["a", "b"], full: false, skipped: 0 },
  ])("$name", ({ items, maxCount, maxBytes, taken, full, skipped }) => {
    expect(fillPage(items, { maxCount, maxBytes })).toEqual({ items: taken, full, skipped });
  });

  it("reads only as far as the page goes", () => {
    let read = 0;
    function* counted() {
      for (;;) {
        read += 1;
        yield "item";
      }
    }
    expect(fillPage(counted(), { maxCount: 3, maxBytes: 1000 }).items).toHaveLength(3);
    expect(read).toBe(4);
  });
});

describe("knownIdsWindow", () => {
  it("walks every id once in windows within the count and the bytes, the last one open-ended", () => {
    const ids = Array.from({ length: 12_345 }, (_, i) => `01H${String(i).padStart(23, "0")}`);
    const seen: string[] = [];
    let after: string | undefined;
    for (let windows = 1; ; windows++) {
      const window = knownIdsWindow(ids, after, { maxCount: 5000, maxBytes: 100_000 });
      expect(window.knownIds.length).toBeLessThanOrEqual(5000);
      expect(bytesOf(window.knownIds)).toBeLessThanOrEqual(100_000);
      seen.push(...window.knownIds);
      if (window.until === undefined) {
        expect(windows).toBe(4); // cut by bytes (29 per id) before the count
        break;
      }
      expect(window.until).toBe(window.knownIds.at(-1));
      after = window.until;
    }
    expect(seen).toEqual(ids);
  });

  it("starts above an id it does not hold", () => {
    expect(knownIdsWindow(["a", "c", "e"], "b", { maxCount: 10, maxBytes: 100 })).toEqual({ knownIds: ["c", "e"] });
  });
});

describe("recordsInRange", () => {
  const record = (id: string): ChatMessage =>
    ({ id, senderPeerId: "s", senderName: "", recipientPeerId: "r", body: "", timestamp: 0, encrypted: false, messageType: "text" });
  const lists = [["b", "d", "f"], ["a", "d", "g"], []].map((ids) => ids.map(record));

  it.each([
    { range: {}, ids: ["a", "b", "d", "f", "g"] },
    { range: { after: "b" }, ids: ["d", "f", "g"] },
    { range: { after: "b", until: "f" }, ids: ["d", "f"] },
    { range: { until: "c" }, ids: ["a", "b"] },
    { range: { after: "g" }, ids: [] },
  ])("merges the lists in id order, each id once, within $range", ({ range, ids }) => {
    expect([...recordsInRange(lists, range)].map((m) => m.id)).toEqual(ids);
  });
});
