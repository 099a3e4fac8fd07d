import { describe, expect, it } from "vitest";
import { mergeSorted } from "./sorted-messages";
import { ALICE, BOB, chatMessage, sequentialIds } from "./test-fixtures";

const ids = sequentialIds(100);
const records = (indexes: number[]) => indexes.map((i) => chatMessage(ids[i]!, ALICE, BOB));
const range = (from: number, to: number, step = 1) => Array.from({ length: Math.ceil((to - from) / step) }, (_, i) => from + i * step);

describe("mergeSorted", () => {
  it.each([
    ["into an empty list", [], range(0, 40)],
    ["after the last", range(0, 40), range(40, 80)],
    ["before the first, a long batch", range(50, 100), range(0, 50)],
    ["interleaved, a long batch", range(0, 100, 2), range(1, 100, 2)],
    ["interleaved, a few", range(0, 100, 2), [1, 51, 99]],
    ["around the ends and in between", range(10, 90), [...range(0, 10), ...range(90, 100)]],
  ])("merges %s in place, in id order", (_, held, added) => {
    const list = records(held);
    const same = list;
    mergeSorted(list, records(added));
    expect(list).toBe(same);
    expect(list.map((m) => m.id)).toEqual([...held, ...added].sort((a, b) => a - b).map((i) => ids[i]));
  });
});
