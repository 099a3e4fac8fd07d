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

/** "interrupted": the channel closed or a send threw; the receiver can resume from what it holds. */
export type RunOutcome = "complete" | "interrupted" | "superseded";

/**
 * Streams chunks startChunk..totalChunks-1 paced by the channel's queue: above the high-water mark it
 * waits for the queue to drain, so the browser's send buffer never overruns. The next chunk is read
 * while the current one goes out, so the channel is not left idle waiting for the disk. A failed read
 * rejects.
 */
export async function sendChunks(channel: PacedChannel, run: ChunkRun): Promise<RunOutcome> {
  const read = (index: number) => {
    const reading = run.readChunk(index);
    reading.catch(() => undefined); // awaited below, or dropped when the run ends early
    return reading;
  };
  let next = run.startChunk < run.totalChunks ? read(run.startChunk) : null;
  for (let index = run.startChunk; next !== null; index++) {
    const data = await next;
    next = index + 1 < run.totalChunks ? read(index + 1) : null;
    if (!run.isCurrent()) return "superseded";
    const text = JSON.stringify({ type: "file-chunk", fileId: run.fileId, chunkIndex: index, totalChunks: run.totalChunks, data });
    const status = channel.trySend(text);
    if (status === "dropped") return "interrupted";
    run.onProgress(index + 1);
    if (status === "backpressure") await channel.waitForDrain();
  }
  return "complete";
}
