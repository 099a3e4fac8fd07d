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
});
