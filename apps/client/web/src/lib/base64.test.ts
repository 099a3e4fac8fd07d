import { describe, expect, it } from "vitest";
import { base64ByteLength, base64Into, base64ToBytes, bytesToBase64 } from "./base64";

describe("base64", () => {
  it.each([
    ["nothing", [], ""],
    ["one byte", [0xfb], "+w=="],
    ["two bytes", [0xfb, 0xff], "+/8="],
    ["three bytes", [104, 105, 33], "aGkh"],
  ])("round-trips %s with the padded standard alphabet", (_label, bytes, text) => {
    expect(bytesToBase64(new Uint8Array(bytes))).toBe(text);
    expect([...base64ToBytes(text)]).toEqual(bytes);
  });

  it("keeps every byte value of a chunk larger than one fallback step", () => {
    const bytes = new Uint8Array(65_536 + 7).map((_, i) => (i * 31 + (i >> 8)) & 0xff);
    expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
  });

  it.each([["a character outside the alphabet", "aGk!"], ["a lone trailing character", "aGkhA"]])(
    "throws on %s",
    (_label, text) => {
      expect(() => base64ToBytes(text)).toThrow();
    },
  );

  it("tells a chunk's decoded length without keeping its bytes, and decodes into memory given", () => {
    const chunk = new Uint8Array(65_536).map((_, i) => (i * 7) & 0xff);
    const text = bytesToBase64(chunk);
    expect(base64ByteLength(text)).toBe(65_536);
    expect(() => base64ByteLength("aGk!")).toThrow();
    const target = new Uint8Array(65_540);
    expect(base64Into(text, target)).toBe(65_536);
    expect(target.subarray(0, 65_536)).toEqual(chunk);
    expect(() => base64Into(text, new Uint8Array(65_535))).toThrow(RangeError);
  });
});
