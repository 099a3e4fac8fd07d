import { describe, expect, it } from "vitest";
import type { CrChange } from "./change-checks";
import { touchedRows, unquoteSqlText } from "./replicated-rows";

const change = (table: string, pk: string): CrChange => ({ table, pk, cid: "-1", val: null, colVersion: 1, dbVersion: 1, siteId: "AA", cl: 1, seq: 0 });

describe("the rows a page of changes touched", () => {
  it.each([
    ["'01A'", "01A"],
    ["'it''s'", "it's"],
    ["''", ""],
    ["'a'b'", null],
    ["X'01'", null],
    ["12", null],
    ["'", null],
  ])("reads the primary key %s as %s", (literal, text) => {
    expect(unquoteSqlText(literal)).toBe(text);
  });

  it("names each message once, by its own row, its tombstone or its reactions, and passes over keys it cannot read", () => {
    const touched = touchedRows([
      change("messages", "'01A'"),
      change("messages", "'01A'"),
      change("deleted_messages", "'01B'"),
      change("message_reactions", `'["01C","ab","it''s"]'`),
      change("message_reactions", `'["01C","cd","+1"]'`),
      change("message_reactions", "'not json'"),
      change("message_reactions", `'["01D"]'`),
      change("messages", "X'01'"),
    ]);
    expect(touched).toEqual({ messageIds: ["01A", "01B"], reactionMessageIds: ["01C"] });
  });
});
