import { describe, expect, it } from "vitest";
import { windowRange } from "./window-range";

describe("windowRange", () => {
  it.each([
    ["200 rows are all rendered", { count: 200, scrollHeight: 20_000, scrollTop: 5000, clientHeight: 600 }, null],
    ["201 rows are windowed", { count: 201, scrollHeight: 201 * 50, scrollTop: 0, clientHeight: 500 }, { first: 0, end: 30, rowHeight: 50 }],
    ["the middle: overscan on both sides", { count: 1000, scrollHeight: 50_000, scrollTop: 10_000, clientHeight: 500 }, { first: 180, end: 230, rowHeight: 50 }],
    ["a partly visible row counts whole", { count: 1000, scrollHeight: 50_000, scrollTop: 10_020, clientHeight: 510 }, { first: 180, end: 231, rowHeight: 50 }],
    ["the end is cut at the count", { count: 1000, scrollHeight: 50_000, scrollTop: 49_500, clientHeight: 500 }, { first: 970, end: 1000, rowHeight: 50 }],
    ["short rows are estimated at 24 pixels", { count: 1000, scrollHeight: 10_000, scrollTop: 2400, clientHeight: 240 }, { first: 80, end: 130, rowHeight: 24 }],
    ["tall rows are estimated at 80 pixels", { count: 300, scrollHeight: 60_000, scrollTop: 8000, clientHeight: 800 }, { first: 80, end: 130, rowHeight: 80 }],
    ["scrolled past the estimate: the last rows", { count: 300, scrollHeight: 60_000, scrollTop: 59_000, clientHeight: 800 }, { first: 279, end: 300, rowHeight: 80 }],
    ["not yet laid out", { count: 5000, scrollHeight: 0, scrollTop: 0, clientHeight: 0 }, { first: 0, end: 20, rowHeight: 24 }],
  ])("%s", (_name, geometry, expected) => {
    expect(windowRange(geometry)).toEqual(expected);
  });
});
