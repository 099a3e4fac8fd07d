import { describe, expect, it } from "vitest";
import { REPEAT_WINDOW_MS, RepeatFilter, textDigest } from "./repeat-filter";

function filterAt(start: number) {
  const clock = { now: start };
  return { clock, filter: new RepeatFilter(() => clock.now) };
}

describe("RepeatFilter", () => {
  it("reports a repeat within the window without refreshing the first sighting", () => {
    const { clock, filter } = filterAt(0);
    expect(filter.isRepeat("k")).toBe(false);
    clock.now = REPEAT_WINDOW_MS - 1;
    expect(filter.isRepeat("k")).toBe(true);
    clock.now = REPEAT_WINDOW_MS;
    expect(filter.isRepeat("k")).toBe(false);
    clock.now = 2 * REPEAT_WINDOW_MS - 1;
    expect(filter.isRepeat("k")).toBe(true);
  });

  it("prunes expired keys once it holds more than 10000", () => {
    const { clock, filter } = filterAt(0);
    for (let i = 0; i < 10_000; i++) filter.isRepeat(`old${i}`);
    clock.now = REPEAT_WINDOW_MS;
    filter.isRepeat("new");
    expect(filter.size).toBe(1);
  });

  it("forgets the oldest fresh keys past its hard cap instead of growing without bound", () => {
    const { filter } = filterAt(0);
    for (let i = 0; i < 100_001; i++) filter.isRepeat(`k${i}`);
    expect(filter.size).toBe(100_000);
    expect(filter.isRepeat("k100000")).toBe(true);
  });
});

describe("textDigest", () => {
  it("is stable, short and tells near-identical texts apart", () => {
    const long = "x".repeat(30_000);
    expect(textDigest(long)).toBe(textDigest("x".repeat(30_000)));
    expect(textDigest(long).length).toBeLessThanOrEqual(11);
    const digests = new Set(["a", "b", "ab", "ba", "", long, `${long}y`].map(textDigest));
    expect(digests.size).toBe(7);
  });
});
