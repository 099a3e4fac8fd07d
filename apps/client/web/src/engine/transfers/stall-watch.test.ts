import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StallWatch } from "./stall-watch";

const TIMEOUT_MS = 60_000;

describe("StallWatch", () => {
  let stalled: string[];
  let watch: StallWatch;

  beforeEach(() => {
    vi.useFakeTimers();
    stalled = [];
    watch = new StallWatch(TIMEOUT_MS, (key) => stalled.push(key));
  });
  afterEach(() => {
    watch.stopAll();
    vi.useRealTimers();
  });

  it("stalls a key only after a whole timeout without a touch, however long it was kept alive before", () => {
    watch.touch("a");
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(TIMEOUT_MS / 2);
      watch.touch("a");
    }
    expect(stalled).toEqual([]);
    vi.advanceTimersByTime(TIMEOUT_MS - 1);
    expect(stalled).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(stalled).toEqual(["a"]);
    vi.advanceTimersByTime(10 * TIMEOUT_MS);
    expect(stalled).toEqual(["a"]); // once, until touched again
  });

  it("keeps one timer for a stream of touches, and none once stopped", () => {
    for (let i = 0; i < 1000; i++) watch.touch("a");
    watch.touch("b");
    expect(vi.getTimerCount()).toBe(2);
    watch.stop("a");
    vi.advanceTimersByTime(TIMEOUT_MS);
    expect(stalled).toEqual(["b"]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
