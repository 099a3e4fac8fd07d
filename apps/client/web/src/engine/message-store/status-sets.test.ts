import { describe, expect, it } from "vitest";
import { MAX_SENT_IDS, StatusSets } from "./status-sets";
import { sequentialIds } from "./test-fixtures";

type Step = (sets: StatusSets) => unknown;

describe("StatusSets", () => {
  it("never counts a delivered id as pending, also once the bounded sent set has let it go", () => {
    const sets = new StatusSets();
    const [delivered, ...others] = sequentialIds(MAX_SENT_IDS + 1);
    sets.markDelivered([delivered!]);
    for (const id of others) sets.markSent(id);
    expect(sets.isPending(delivered!)).toBe(false);
    expect(sets.strongest(delivered!)).toBe("delivered");
  });

  const cases: { name: string; steps: Step[]; strongest: string | undefined; level: number; pending: boolean }[] = [
    { name: "nothing marked", steps: [], strongest: undefined, level: 0, pending: true },
    { name: "sent", steps: [(s) => s.markSent("a")], strongest: "sent", level: 1, pending: false },
    { name: "read without a delivery first", steps: [(s) => s.markRead(["a"])], strongest: "read", level: 3, pending: false },
    { name: "a later delivery does not lower read", steps: [(s) => s.markRead(["a"]), (s) => s.markDelivered(["a"])], strongest: "read", level: 3, pending: false },
    { name: "a lower stored level does not lower read", steps: [(s) => s.markRead(["a"]), (s) => s.restore("a", 2)], strongest: "read", level: 3, pending: false },
    { name: "a stored level above read counts as read", steps: [(s) => s.restore("a", 7)], strongest: "read", level: 3, pending: false },
    { name: "failed wins over read", steps: [(s) => s.markRead(["a"]), (s) => s.setFailed("a", true)], strongest: "failed", level: 3, pending: false },
    { name: "cleared failure shows the level again", steps: [(s) => s.markSent("a"), (s) => s.setFailed("a", true), (s) => s.setFailed("a", false)], strongest: "sent", level: 1, pending: false },
    { name: "forgotten", steps: [(s) => s.restore("a", 3), (s) => s.setFailed("a", true), (s) => s.forget("a")], strongest: undefined, level: 0, pending: true },
    { name: "older records restored", steps: [(s) => s.restoreOlder([{ id: "a", deliveryStatus: 2 }])], strongest: "delivered", level: 2, pending: false },
  ];

  it.each(cases)("$name", ({ steps, strongest, level, pending }) => {
    const sets = new StatusSets();
    for (const step of steps) step(sets);
    expect([sets.strongest("a"), sets.level("a"), sets.isPending("a")]).toEqual([strongest, level, pending]);
  });

  it("reports each id as changed once, at the first mark that raises it", () => {
    const sets = new StatusSets();
    sets.restore("read", 3);
    expect(sets.markDelivered(["new", "new", "read"])).toEqual(["new"]);
    expect(sets.markRead(["new", "read", "other"])).toEqual(["new", "other"]);
    expect(sets.markDelivered(["other"])).toEqual([]);
  });

  it("keeps the newest sent marks when older records are restored behind them", () => {
    const sets = new StatusSets();
    const ids = sequentialIds(MAX_SENT_IDS + 10);
    const newer = ids.slice(-100);
    for (const id of newer) sets.restore(id, 1);
    const older = ids.slice(0, -100).map((id) => ({ id, deliveryStatus: 1 }));
    sets.restoreOlder(older);
    // Room was left for all but the oldest ten; the newer marks stay.
    expect(ids.slice(0, 10).map((id) => sets.strongest(id))).toEqual(Array<undefined>(10).fill(undefined));
    expect([sets.strongest(ids[10]!), sets.strongest(newer[0]!), sets.strongest(newer[99]!)]).toEqual(["sent", "sent", "sent"]);
  });
});
