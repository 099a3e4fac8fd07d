import { describe, expect, it } from "vitest";
import { fingerprintOf } from "./fingerprint";

describe("fingerprintOf", () => {
  it("hashes the first chunk's text with djb2 in 32 bits and names the size", () => {
    const cases: [string, number, string][] = [
      ["", 0, "0:1505"],
      ["QQ==", 1, "1:7c8adae1"],
      ["aGVsbG8gd29ybGQ=", 11, "11:9095c1dd"],
      ["A".repeat(100), 75, "75:aa8fcfa9"],
    ];
    for (const [text, size, expected] of cases) expect(fingerprintOf(text, size)).toBe(expected);
  });
});
