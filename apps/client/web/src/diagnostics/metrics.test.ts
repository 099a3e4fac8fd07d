import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryStorage, refusingStorage } from "../lib/test-storage";
import { Metrics, METRICS_KEY, METRICS_SAVE_INTERVAL_MS } from "./metrics";

afterEach(() => vi.useRealTimers());

describe("Metrics", () => {
  it("survives a reload once saved", () => {
    const storage = memoryStorage();
    const before = new Metrics(() => storage);
    before.increment("messages.received");
    before.increment("messages.received", 4);
    before.increment("webrtc.rejected");
    before.save();
    const after = new Metrics(() => storage);
    expect(after.get("messages.received")).toBe(5);
    expect(after.get("webrtc.rejected")).toBe(1);
  });

  it.each([
    ["not JSON", "{oops", {}],
    ["not an array", '{"a":1}', {}],
    ["mixed good and bad pairs", '[["a",2],["b","3"],[4,5],["c"],["d",6,7],["e",null],["f",1.5]]', { a: 2, f: 1.5 }],
  ])("loads only text-name and numeric-count pairs from %s", (_label, stored, expected) => {
    const counters = new Metrics(() => memoryStorage({ [METRICS_KEY]: stored }));
    for (const name of ["a", "b", "c", "d", "e", "f"]) {
      expect(counters.get(name)).toBe((expected as Record<string, number>)[name] ?? 0);
    }
  });

  it("notifies on every increment", () => {
    const counters = new Metrics(() => null);
    const seen = vi.fn();
    counters.changes.subscribe(seen);
    counters.increment("x");
    counters.increment("x");
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it("ignores storage that refuses to write or read", () => {
    const counters = new Metrics(() => refusingStorage);
    counters.increment("x");
    expect(() => counters.save()).not.toThrow();
  });

  it("saves every five minutes and when the page is hidden", () => {
    vi.useFakeTimers();
    const storage = memoryStorage();
    const page = new EventTarget();
    const counters = new Metrics(() => storage);
    counters.startAutoSave(page);
    counters.increment("a");
    vi.advanceTimersByTime(METRICS_SAVE_INTERVAL_MS - 1);
    expect(storage.values.has(METRICS_KEY)).toBe(false);
    vi.advanceTimersByTime(1);
    expect(storage.values.get(METRICS_KEY)).toBe('[["a",1]]');
    counters.increment("a");
    page.dispatchEvent(new Event("pagehide"));
    expect(storage.values.get(METRICS_KEY)).toBe('[["a",2]]');
  });
});
