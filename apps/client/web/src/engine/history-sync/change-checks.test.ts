import { afterEach, describe, expect, it, vi } from "vitest";
import { MAX_ENCRYPTED_TEXT_LENGTH } from "../../network/protocol/limits";
import { CHANGESET_BUDGET, checkReceivedChanges, type CrChange } from "./change-checks";

const PEER = "ab".repeat(32);

function change(dbVersion: number, seq: number, extra: Partial<CrChange> = {}): CrChange {
  return { table: "messages", pk: "'01A'", cid: "body", val: "x", colVersion: 1, dbVersion, siteId: "AA", cl: 1, seq, ...extra };
}

function warnings(): string[] {
  return vi.mocked(console.warn).mock.calls.map((parts) => parts.slice(1).join(" "));
}

afterEach(() => vi.restoreAllMocks());

describe("checkReceivedChanges", () => {
  it("drops malformed changes silently and foreign tables or columns or oversized values with a warning, passing over all of them", () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const sealedBody = "ab".repeat(MAX_ENCRYPTED_TEXT_LENGTH / 2);
    const received = [
      change(1, 0),
      { ...change(1, 1), seq: 1.5 },
      change(1, 2, { table: "contacts" }),
      change(1, 3, { table: "message_reactions", pk: `'["01A","${PEER}","+1"]'`, cid: "emoji", val: "+1" }),
      change(1, 4, { cid: "rowid" }),
      change(1, 5, { table: "deleted_messages", cid: "-1", val: null }),
      change(1, 6, { table: "message_reactions", cid: "body" }),
      change(2, 0, { val: sealedBody }),
      change(2, 1, { val: `${sealedBody}00` }),
      { ...change(2, 2), val: undefined },
      "junk",
    ];
    const checked = checkReceivedChanges(received, PEER);
    expect(checked.accepted.map((c) => [c.dbVersion, c.seq])).toEqual([[1, 0], [1, 3], [1, 5], [2, 0], [2, 2]]);
    expect(checked.accepted[4]!.val).toBeNull();
    expect(checked).toMatchObject({ last: { dbVersion: 2, seq: 2 }, highestVersion: 2, cut: false });
    expect(warnings()).toEqual([
      'rejected change for disallowed table "contacts"',
      'rejected change for unknown column "messages.rowid"',
      'rejected change for unknown column "message_reactions.body"',
      "rejected change with oversized val field",
    ]);
  });

  it("keeps changes within the size budget and ends the page at the last one kept", () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const big = "v".repeat(20_000);
    const received = Array.from({ length: 60 }, (_, i) => change(Math.floor(i / 10) + 1, i % 10, { val: big }));
    const checked = checkReceivedChanges(received, PEER);
    const perChange = 8 + 5 + 4 + 20_000 + 20;
    const kept = Math.floor(CHANGESET_BUDGET / perChange);
    expect(checked.accepted).toHaveLength(kept);
    expect(checked).toMatchObject({ cut: true, last: { dbVersion: Math.floor((kept - 1) / 10) + 1, seq: (kept - 1) % 10 } });
    expect(warnings()).toEqual([`rejected oversized changeset (${60 * perChange} bytes) from ${PEER.slice(0, 8)}...`]);
  });
});
