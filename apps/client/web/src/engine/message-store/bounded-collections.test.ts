import { describe, expect, it } from "vitest";
import { BoundedMap, BoundedSet } from "./bounded-collections";

describe("bounded collections", () => {
  it("a set drops its oldest insertions past the limit, and re-adding does not refresh", () => {
    const set = new BoundedSet<string>(3);
    for (const item of ["a", "b", "c", "a", "d"]) set.add(item);
    expect(["a", "b", "c", "d"].map((item) => set.has(item))).toEqual([false, true, true, true]);
    expect(set.size).toBe(3);
    set.delete("c");
    set.add("e");
    expect(["b", "d", "e"].every((item) => set.has(item))).toBe(true);
  });

  it("a map drops its oldest keys past the limit", () => {
    const map = new BoundedMap<string, number>(2);
    map.set("x", 1);
    map.set("y", 2);
    map.set("x", 3); // an update keeps the key's original place
    map.set("z", 4);
    expect([map.get("x"), map.get("y"), map.get("z")]).toEqual([undefined, 2, 4]);
    expect(map.size).toBe(2);
  });

  it("keep exactly the newest entries through long runs of drops, deletions and clears", () => {
    // A plain list in insertion order is the reference; the collections must agree with it throughout.
    const limit = 50;
    const set = new BoundedSet<number>(limit);
    const map = new BoundedMap<number, number>(limit);
    let model: number[] = [];
    let firstMismatch: string | null = null;
    let seed = 7;
    const random = (below: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % below;
    for (let step = 0; step < 20_000; step++) {
      const roll = random(100);
      const value = random(400);
      if (roll < 2) {
        set.clear();
        map.clear();
        model = [];
      } else if (roll < 20) {
        set.delete(value);
        map.delete(value);
        model = model.filter((kept) => kept !== value);
      } else {
        set.add(value);
        map.set(value, step);
        if (!model.includes(value)) model.push(value);
        if (model.length > limit) model.shift();
      }
      const agrees =
        set.size === model.length &&
        map.size === model.length &&
        model.every((kept) => set.has(kept) && map.get(kept) !== undefined);
      if (!agrees && firstMismatch === null) firstMismatch = `step ${step}: expected [${model.join(", ")}]`;
    }
    expect(firstMismatch).toBeNull();
  });
});
