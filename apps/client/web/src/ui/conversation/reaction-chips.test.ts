import { describe, expect, it } from "vitest";
import { StableReactionChips } from "./reaction-chips";

describe("StableReactionChips", () => {
  it("counts peers per emoji in recorded order and marks the local user's", () => {
    const chips = new StableReactionChips().of("m1", new Map([["🎉", ["bob"]], ["👍", ["me", "bob"]]]), "me");
    expect(chips).toEqual([
      { emoji: "🎉", count: 1, mine: false },
      { emoji: "👍", count: 2, mine: true },
    ]);
  });

  it("gives back the same list until the reactions change", () => {
    const stable = new StableReactionChips();
    const first = stable.of("m1", new Map([["👍", ["bob"]]]), "me");
    expect(stable.of("m1", new Map([["👍", ["bob"]]]), "me")).toBe(first);
    const changed = stable.of("m1", new Map([["👍", ["bob", "me"]]]), "me");
    expect(changed).not.toBe(first);
    expect(changed).toEqual([{ emoji: "👍", count: 2, mine: true }]);
    expect(stable.of("m1", undefined, "me")).toEqual([]);
  });
});
