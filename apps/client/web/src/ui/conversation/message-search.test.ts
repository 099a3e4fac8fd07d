import { describe, expect, it } from "vitest";
import { matchingIds } from "./message-search";

const rows = [
  { id: "1", body: "Lunch at noon?" },
  { id: "2", body: "NOON works" },
  { id: "3", body: "see you" },
];

describe("matchingIds", () => {
  it.each([
    ["any case, in row order", "noon", ["1", "2"]],
    ["the query is trimmed", "  Noon ", ["1", "2"]],
    ["inner spaces count", "at noon", ["1"]],
    ["a blank query matches nothing", "   ", []],
    ["no row matches", "dinner", []],
  ])("%s", (_name, query, ids) => {
    expect(matchingIds(query, rows)).toEqual(ids);
  });
});
