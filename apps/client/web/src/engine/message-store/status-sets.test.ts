import { describe, expect, it } from "vitest";
import { MAX_SENT_IDS, StatusSets } from "./status-sets";
import { sequentialIds } from "./test-fixtures";

describe("StatusSets", () => {
  it("never counts a delivered id as pending, also once the bounded sent set has let it go", () => {
    const sets = new StatusSets();
    const [delivered, ...others] = sequentialIds(MAX_SENT_IDS + 1);
    sets.markDelivered([delivered!]);
    for (const id of others) sets.markSent(id);
    expect(sets.isPending(delivered!)).toBe(false);
    expect(sets.strongest(delivered!)).toBe("delivered");
  });
});
