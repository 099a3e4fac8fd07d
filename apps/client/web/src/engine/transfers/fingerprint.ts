import type { TransferHost } from "./transfer-host";
import { CHUNK_SIZE } from "./transfer-model";

/**
 * "{size}:{hex}": a djb2 hash (h = h × 33 + code, wrapped to 32 bits) over the base64 text of the first
 * chunk, and the size given. It tells a replaced file from the offered one cheaply; a change beyond the
 * first chunk that keeps the size goes unseen.
 */
export function fingerprintOf(firstChunkBase64: string, size: number): string {
  let hash = 5381;
  for (let i = 0; i < firstChunkBase64.length; i++) hash = (Math.imul(hash, 33) + firstChunkBase64.charCodeAt(i)) | 0;
  return `${size}:${(hash >>> 0).toString(16)}`;
}

/** The fingerprint of the file at `path`; "{size}:0" when it cannot be read. */
export async function fileFingerprint(host: TransferHost, path: string, size: number): Promise<string> {
  try {
    return fingerprintOf(await host.read(path, 0, Math.min(CHUNK_SIZE, size)), size);
  } catch {
    return `${size}:0`;
  }
}
