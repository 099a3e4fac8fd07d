import { bytesToBase64 } from "../../lib/base64";
import type { PacedChannel } from "../../network/peer-channel";
import type { SendWindow } from "./send-window";
import type { ChunkData } from "./transfer-model";

export interface ChunkRun {
  fileId: string;
  totalChunks: number;
  startChunk: number;
  /** Chunks first..first+count-1 of the file, as base64 or bytes, in one read where the host allows it. */
  readChunks(first: number, count: number): Promise<ChunkData[]>;
  /** Called after each chunk went out with the number of chunks done. */
  onProgress(done: number): void;
  /** False once a newer run for the same file (a resume) took over. */
  isCurrent(): boolean;
  /** Set when the receiver acknowledges what it stored: the send never runs further ahead than it. */
  window?: SendWindow;
}

/** Chunks one read asks the host for: its largest read (256 KiB). */
export const READ_BATCH_CHUNKS = 4;
/**
 * Chunks read ahead of the one being sent (2 MiB, in eight reads in flight): enough to cover the host's
 * answer time on a busy machine (a third of a second measured under load), so the channel never waits
 * for the disk.
 */
export const READ_AHEAD_CHUNKS = 32;

/** "interrupted": the channel closed or a send threw; the receiver can resume from what it holds. */
export type RunOutcome = "complete" | "interrupted" | "superseded";

/**
 * Streams chunks startChunk..totalChunks-1 paced by the channel's queue: above the high-water mark it
 * waits for the queue to drain, so the browser's send buffer never overruns. With a window it also
 * waits for the receiver's acknowledgements. Later chunks are read while earlier ones go out. A failed
 * read rejects.
 */
export async function sendChunks(channel: PacedChannel, run: ChunkRun): Promise<RunOutcome> {
  const reads: { first: number; reading: Promise<ChunkData[]> }[] = [];
  let nextRead = run.startChunk;
  const readAhead = (sending: number) => {
    while (nextRead < run.totalChunks && nextRead - sending < READ_AHEAD_CHUNKS) {
      const count = Math.min(READ_BATCH_CHUNKS, run.totalChunks - nextRead);
      const reading = run.readChunks(nextRead, count);
      reading.catch(() => undefined); // awaited below, or dropped when the run ends early
      reads.push({ first: nextRead, reading });
      nextRead += count;
    }
  };
  let held: ChunkData[] = [];
  let heldFirst = run.startChunk;
  for (let index = run.startChunk; index < run.totalChunks; index++) {
    readAhead(index);
    if (index >= heldFirst + held.length) {
      const read = reads.shift() as (typeof reads)[number];
      held = await read.reading;
      heldFirst = read.first;
    }
    const open = run.window ? await run.window.waitFor(index) : true;
    if (!run.isCurrent()) return "superseded";
    if (!open) return "interrupted";
    const data = held[index - heldFirst] ?? "";
    const text = chunkMessage(run.fileId, index, run.totalChunks, typeof data === "string" ? data : bytesToBase64(data));
    const status = channel.trySend(text);
    if (status === "dropped") return "interrupted";
    run.onProgress(index + 1);
    if (status === "backpressure") await channel.waitForDrain();
  }
  return "complete";
}

/**
 * The "file-chunk" message as JSON.stringify would write it, without scanning the chunk's text for
 * characters to escape: base64 has none.
 */
export function chunkMessage(fileId: string, chunkIndex: number, totalChunks: number, base64: string): string {
  return `{"type":"file-chunk","fileId":${JSON.stringify(fileId)},"chunkIndex":${chunkIndex},"totalChunks":${totalChunks},"data":"${base64}"}`;
}
