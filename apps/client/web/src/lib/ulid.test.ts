import { describe, expect, it } from "vitest";
import { ulid } from "./ulid";

describe("ulid", () => {
  it.each([
    [0, "0000000000"],
    [1469918176385, "01ARYZ6S41"],
    [2 ** 48 - 1, "7ZZZZZZZZZ"],
  ])("encodes time %d as %s", (time, prefix) => {
    const id = ulid(time);
    expect(id).toHaveLength(26);
    expect(id.slice(0, 10)).toBe(prefix);
    expect(id).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
  });

  it("is not monotonic: ids of one millisecond differ only in their random part", () => {
    const ids = Array.from({ length: 200 }, () => ulid(1_700_000_000_000));
    expect(new Set(ids).size).toBe(200);
    expect(new Set(ids.map((id) => id.slice(0, 10))).size).toBe(1);
    // A monotonic generator would hand them out already sorted.
    expect(ids).not.toEqual([...ids].sort());
  });

  it("sorts by creation time across milliseconds", () => {
    const earlier = ulid(1_700_000_000_000);
    const later = ulid(1_700_000_000_001);
    expect(earlier < later).toBe(true);
  });

  it.each([-1, 2 ** 48, 1.5, Number.NaN])("refuses the time %s", (time) => {
    expect(() => ulid(time)).toThrow(RangeError);
  });
});
