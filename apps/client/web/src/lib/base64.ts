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
