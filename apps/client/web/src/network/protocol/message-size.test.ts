import { describe, expect, it } from "vitest";
import { exceedsMessageSize } from "./message-size";

const encoder = new TextEncoder();
const reference = (text: string, limit: number) => text.length > limit || encoder.encode(text).length > limit;

// Units from every UTF-8 length class, plus both halves of a surrogate pair on their own.
const UNITS = ["a", "é", "€", "😀", "\ud83d", "\ude00", "\u07ff", "\u0800"];

describe("exceedsMessageSize", () => {
  it("agrees with a real UTF-8 encoder around the limit", () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    for (let round = 0; round < 5000; round++) {
      let text = "";
      const parts = next() % 12;
      for (let i = 0; i < parts; i++) text += UNITS[next() % UNITS.length];
      const limit = 4 + (next() % 12);
      expect(exceedsMessageSize(text, limit), JSON.stringify(text)).toBe(reference(text, limit));
    }
  });
});
