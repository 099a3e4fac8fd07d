/**
 * Bridge messages that carry bytes beside their JSON, so file data crosses the socket as it is: the
 * head's length (4 bytes, little-endian), the head (JSON text), then the bytes. A request's head is the
 * ordinary {id, cmd, args} and its bytes reach the command as the argument "data"; an answer's head is
 * {id} and its bytes are the command's result.
 */
const LENGTH_BYTES = 4;

/** One frame of the head and the parts one after another, copied once. */
export function encodeFrame(head: unknown, parts: readonly Uint8Array[]): Uint8Array<ArrayBuffer> {
  const headBytes = new TextEncoder().encode(JSON.stringify(head));
  const size = parts.reduce((sum, part) => sum + part.length, LENGTH_BYTES + headBytes.length);
  const frame = new Uint8Array(size);
  new DataView(frame.buffer).setUint32(0, headBytes.length, true);
  frame.set(headBytes, LENGTH_BYTES);
  let offset = LENGTH_BYTES + headBytes.length;
  for (const part of parts) {
    frame.set(part, offset);
    offset += part.length;
  }
  return frame;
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
