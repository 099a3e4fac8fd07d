import { describe, expect, it } from "vitest";
import { safetyNumber } from "./safety-number";

const ALICE = "0123456789abcdef".repeat(4);
const BOB = "fedcba9876543210".repeat(4);

describe("safetyNumber", () => {
  it("gives both sides the same twelve five-digit groups", () => {
    const groups = safetyNumber(ALICE, BOB);
    expect(groups).toEqual(safetyNumber(BOB, ALICE));
    expect(groups).toHaveLength(12);
    for (const group of groups) expect(group).toMatch(/^\d{5}$/);
  });

  it("reads the sorted ids' first 60 bytes, five per group", () => {
    // ALICE sorts first; its bytes 01 23 45 67 89 make the first group: 0x0123456789 mod 100000.
    expect(safetyNumber(BOB, ALICE)[0]).toBe(String(0x0123456789 % 100_000).padStart(5, "0"));
  });

  it("skips pairs that are not hex and wraps round short input", () => {
    // Only the byte 01 is read, so every group is 0x0101010101 mod 100000.
    expect(safetyNumber("zz01", "")).toEqual(Array(12).fill(String(0x0101010101 % 100_000)));
  });
});
