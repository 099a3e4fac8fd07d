import type { PacedChannel } from "../../network/peer-channel";

export interface ChunkRun {
  fileId: string;
  totalChunks: number;
  startChunk: number;
  /** Chunk `index` of the file as base64. */
  readChunk(index: number): Promise<string>;
  /** Called after each chunk went out with the number of chunks done. */
  onProgress(done: number): void;
  /** False once a newer run for the same file (a resume) took over. */
  isCurrent(): boolean;
}

/**
 * Chunks read ahead of the one being sent (512 KiB of base64 at most): enough to cover the host's
 * answer time, so the channel never waits for the disk.
 */
export const READ_AHEAD_CHUNKS = 8;

/** "interrupted": the channel closed or a send threw; the receiver can resume from what it holds. */
export type RunOutcome = "complete" | "interrupted" | "superseded";

/**
 * Streams chunks startChunk..totalChunks-1 paced by the channel's queue: above the high-water mark it
 * waits for the queue to drain, so the browser's send buffer never overruns. Later chunks are read
 * while earlier ones go out. A failed read rejects.
 */
export async function sendChunks(channel: PacedChannel, run: ChunkRun): Promise<RunOutcome> {
  const reads: Promise<string>[] = [];
  let nextRead = run.startChunk;
  const readAhead = () => {
    for (; nextRead < run.totalChunks && reads.length < READ_AHEAD_CHUNKS; nextRead++) {
      const reading = run.readChunk(nextRead);
      reading.catch(() => undefined); // awaited below, or dropped when the run ends early
      reads.push(reading);
    }
  };
  for (let index = run.startChunk; index < run.totalChunks; index++) {
    readAhead();
    const data = await (reads.shift() as Promise<string>);
    if (!run.isCurrent()) return "superseded";
    const text = chunkMessage(run.fileId, index, run.totalChunks, data);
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
