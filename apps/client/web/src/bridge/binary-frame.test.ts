import { describe, expect, it } from "vitest";
import { decodeFrame, encodeFrame, FrameBuilder } from "./binary-frame";

/** A frame written out by hand: the head's length as given, then the head's text and the bytes. */
function handMade(length: number, head: string, bytes: number[] = []): ArrayBuffer {
  const text = new TextEncoder().encode(head);
  const frame = new Uint8Array(4 + text.length + bytes.length);
  new DataView(frame.buffer).setUint32(0, length, true);
  frame.set(text, 4);
  frame.set(bytes, 4 + text.length);
  return frame.buffer;
}

describe("binary frames", () => {
  it("lays out the head's length, the head and the parts one after another", () => {
    const frame = encodeFrame({ id: 7, cmd: "w", args: { n: "é" } }, [new Uint8Array([1, 2]), new Uint8Array(0), new Uint8Array([255])]);
    const head = '{"id":7,"cmd":"w","args":{"n":"é"}}';
    expect(frame).toEqual(new Uint8Array(handMade(new TextEncoder().encode(head).length, head, [1, 2, 255])));
  });

  it("reads back what it wrote, the bytes as a view of the message", () => {
    const frame = encodeFrame({ id: 3 }, [new Uint8Array([9, 8, 7])]);
    const decoded = decodeFrame(frame.buffer);
    expect(decoded?.head).toEqual({ id: 3 });
    expect([...decoded!.bytes]).toEqual([9, 8, 7]);
    expect(decoded!.bytes.buffer).toBe(frame.buffer);
  });

  it("decodes base64 parts into the frame, and builds the next frame in the same memory", () => {
    const builder = new FrameBuilder();
    const first = builder.build({ id: 1 }, [new Uint8Array([5]), { base64: "aGkh", byteLength: 3 }, { base64: "+w==", byteLength: 1 }]);
    expect([...decodeFrame(first.slice().buffer)!.bytes]).toEqual([5, 104, 105, 33, 0xfb]);
    const second = builder.build({ id: 2 }, [{ base64: "+/8=", byteLength: 2 }]);
    expect(second.buffer).toBe(first.buffer);
    const decoded = decodeFrame(second.slice().buffer);
    expect(decoded?.head).toEqual({ id: 2 });
    expect([...decoded!.bytes]).toEqual([0xfb, 0xff]);
  });

  it.each([
    ["longer", { base64: "aGkh", byteLength: 2 }],
    ["shorter", { base64: "aGk=", byteLength: 3 }],
    ["not base64", { base64: "aGk!", byteLength: 3 }],
  ])("refuses a base64 part whose text decodes to something %s than it says", (_label, part) => {
    expect(() => new FrameBuilder().build({ id: 1 }, [part])).toThrow();
  });

  it.each([
    ["shorter than a length", new Uint8Array([1, 0]).buffer],
    ["a head longer than the message", handMade(50, '{"id":1}')],
    ["a head that is not JSON", handMade(5, "{oops", [1])],
  ])("gives nothing for %s", (_label, buffer) => {
    expect(decodeFrame(buffer)).toBeUndefined();
  });
});
