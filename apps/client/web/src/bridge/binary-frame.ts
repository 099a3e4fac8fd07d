import { base64Into, base64ToBytes } from "../lib/base64";

/**
 * Bridge messages that carry bytes beside their JSON, so file data crosses the socket as it is: the
 * head's length (4 bytes, little-endian), the head (JSON text), then the bytes. A request's head is the
 * ordinary {id, cmd, args} and its bytes reach the command as the argument "data"; an answer's head is
 * {id} and its bytes are the command's result.
 */
const LENGTH_BYTES = 4;

/** Bytes given as base64 text, decoded straight into the frame that carries them. */
export interface Base64Part {
  base64: string;
  /** What the text decodes to, checked by whoever made the part. */
  byteLength: number;
}

export type FramePart = Uint8Array | Base64Part;

/** A part's bytes as an array of their own. */
export function partBytes(part: FramePart): Uint8Array {
  return part instanceof Uint8Array ? part : base64ToBytes(part.base64);
}

/**
 * Builds frames in one buffer that it keeps and grows. The socket copies a frame as it is sent, so
 * the next frame takes the same memory: filling fresh memory costs the page far more than the copy.
 */
export class FrameBuilder {
  private buffer = new Uint8Array(0);

  /** The head and the parts one after another; valid until the next call. */
  build(head: unknown, parts: readonly FramePart[]): Uint8Array<ArrayBuffer> {
    const headBytes = new TextEncoder().encode(JSON.stringify(head));
    const size = parts.reduce((sum, part) => sum + part.byteLength, LENGTH_BYTES + headBytes.length);
    if (this.buffer.length < size) this.buffer = new Uint8Array(Math.max(size, 2 * this.buffer.length));
    const frame = this.buffer.subarray(0, size);
    new DataView(frame.buffer).setUint32(0, headBytes.length, true);
    frame.set(headBytes, LENGTH_BYTES);
    let offset = LENGTH_BYTES + headBytes.length;
    for (const part of parts) {
      const end = offset + part.byteLength;
      if (part instanceof Uint8Array) frame.set(part, offset);
      else if (base64Into(part.base64, frame.subarray(offset, end)) !== part.byteLength) throw new RangeError("base64 part of another length");
      offset = end;
    }
    return frame;
  }
}

/** One frame of the head and the parts, in an array of its own. */
export function encodeFrame(head: unknown, parts: readonly FramePart[]): Uint8Array<ArrayBuffer> {
  return new FrameBuilder().build(head, parts);
}

export interface Frame {
  head: unknown;
  /** A view into the frame's buffer, not a copy. */
  bytes: Uint8Array;
}

/** Undefined for anything that is not a whole frame with a JSON head. */
export function decodeFrame(buffer: ArrayBuffer): Frame | undefined {
  if (buffer.byteLength < LENGTH_BYTES) return undefined;
  const headLength = new DataView(buffer).getUint32(0, true);
  if (headLength > buffer.byteLength - LENGTH_BYTES) return undefined;
  const headEnd = LENGTH_BYTES + headLength;
  try {
    const head: unknown = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, LENGTH_BYTES, headLength)));
    return { head, bytes: new Uint8Array(buffer, headEnd) };
  } catch {
    return undefined;
  }
}
