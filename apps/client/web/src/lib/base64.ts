/**
 * Standard base64 (RFC 4648, padded) to and from bytes. Chromium has the codec built in; Node, where
 * unit tests run, does not yet, so the same rules are kept there through atob and btoa: ASCII white
 * space is skipped, the padding may be left out, anything else outside the alphabet throws.
 */
interface NativeCodec {
  fromBase64?(text: string): Uint8Array;
}
interface NativeBytes {
  toBase64?(): string;
  setFromBase64?(text: string): { read: number; written: number };
}

const native = Uint8Array as unknown as NativeCodec;

/** Throws a SyntaxError (native) or DOMException (fallback) on text that is not base64. */
export function base64ToBytes(text: string): Uint8Array {
  if (native.fromBase64) return native.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Piece of the fallback's binary string per step, below the engine's argument limit. */
const FALLBACK_STEP = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  const withCodec = bytes as NativeBytes;
  if (typeof withCodec.toBase64 === "function") return withCodec.toBase64();
  let binary = "";
  for (let i = 0; i < bytes.length; i += FALLBACK_STEP) {
    binary += String.fromCharCode(...bytes.subarray(i, i + FALLBACK_STEP));
  }
  return btoa(binary);
}

/**
 * Decodes `text` into `target` from its start; gives the bytes written. Throws as base64ToBytes does,
 * and a RangeError when `target` is too short. Where the browser can, it decodes in place: into memory
 * already in use that is far cheaper than into a fresh array.
 */
export function base64Into(text: string, target: Uint8Array): number {
  const inPlace = target as NativeBytes;
  if (typeof inPlace.setFromBase64 === "function") {
    const { read, written } = inPlace.setFromBase64(text);
    if (read < text.length) throw new RangeError("base64 text longer than its target");
    return written;
  }
  const bytes = base64ToBytes(text);
  if (bytes.length > target.length) throw new RangeError("base64 text longer than its target");
  target.set(bytes);
  return bytes.length;
}

/** Room for any text of up to 256 KiB of bytes, kept for checking texts without keeping their bytes. */
let scratch = new Uint8Array(0);

/** The number of bytes `text` decodes to; throws as base64ToBytes does on text that is not base64. */
export function base64ByteLength(text: string): number {
  const most = Math.ceil(text.length / 4) * 3;
  if (scratch.length < most) scratch = new Uint8Array(Math.max(most, 196_608));
  return base64Into(text, scratch);
}
