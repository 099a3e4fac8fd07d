import { describe, expect, it } from "vitest";
import { mapWithLimit } from "./map-with-limit";

describe("mapWithLimit", () => {
  it.each([
    { items: 0, limit: 4 },
    { items: 3, limit: 4 },
    { items: 50, limit: 4 },
    { items: 50, limit: 1 },
  ])("$items items, $limit at a time: results in item order, never more pending", async ({ items, limit }) => {
    let pending = 0;
    let mostPending = 0;
    const results = await mapWithLimit(
      Array.from({ length: items }, (_, i) => i),
      limit,
      async (item) => {
        mostPending = Math.max(mostPending, ++pending);
        // Later items finish first, so order cannot come from completion.
        await new Promise((done) => setTimeout(done, (items - item) % 7));
        pending--;
        return item * 10;
      },
    );
    expect(results).toEqual(Array.from({ length: items }, (_, i) => i * 10));
    expect(mostPending).toBe(Math.min(items, limit));
  });

});
