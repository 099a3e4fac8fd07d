import { createHash, randomBytes } from "node:crypto";
import { createReadStream, mkdirSync, openSync, closeSync, writeSync } from "node:fs";
import { dirname } from "node:path";

/** Written in pieces of this size, so a large file never sits whole in the test's memory. */
const PIECE_BYTES = 8 * 1024 * 1024;

/** A file of `size` random bytes; resolves with its SHA-256 in hex. */
export function writeRandomFile(path: string, size: number): string {
  mkdirSync(dirname(path), { recursive: true });
  const hash = createHash("sha256");
  const fd = openSync(path, "w");
  try {
    for (let left = size; left > 0; left -= PIECE_BYTES) {
      const piece = randomBytes(Math.min(PIECE_BYTES, left));
      hash.update(piece);
      writeSync(fd, piece);
    }
  } finally {
    closeSync(fd);
  }
  return hash.digest("hex");
}

/** The SHA-256 of a file in hex, read as a stream. */
export async function sha256Of(path: string): Promise<string> {
  const hash = createHash("sha256");
  for await (const piece of createReadStream(path)) hash.update(piece as Buffer);
  return hash.digest("hex");
}
