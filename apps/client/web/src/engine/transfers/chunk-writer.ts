import type { Base64Part } from "../../bridge/binary-frame";
import type { ChunkCounts, TransferHost } from "./transfer-host";

/** Chunks in one host write at most (the host's own limit): 2 MiB of file in one binary frame. */
export const WRITE_BATCH_CHUNKS = 32;
/**
 * Chunks a write waits for (256 KiB), or until GATHER_MS passed since the first of them arrived: the
 * page, the browser and the host each pay per write, and a fast host would otherwise be sent every
 * chunk alone.
 */
export const GATHER_CHUNKS = 4;
export const GATHER_MS = 50;
/**
 * Host writes in flight per transfer: while the host stores one batch the next ones are already on
 * their way, so a busy machine's slow hops between page, browser and host never leave the host idle.
 * The host serves them in order.
 */
export const WRITES_IN_FLIGHT = 4;
/**
 * Chunks of one transfer waiting for the host (8 MiB). A sender that does not pace on acknowledgements
 * cannot be slowed from here, so a chunk beyond it is dropped and the receive asks for it again once
 * the queue is written.
 */
export const MAX_QUEUED_CHUNKS = 128;
/**
 * Chunks a sender that paces on acknowledgements may have out beyond the last one acknowledged. No more
 * than the queue holds, so such a sender can never make it overflow.
 */
export const RECEIVE_WINDOW_CHUNKS = MAX_QUEUED_CHUNKS;
/**
 * Stored chunks the receiver gathers before it acknowledges them: an eighth of the window, so the
 * sender always has most of it open, while every acknowledgement (a message, its packets and its
 * handling at both ends) covers a whole MiB instead of one write.
 */
export const ACK_EVERY_CHUNKS = RECEIVE_WINDOW_CHUNKS / 8;

/** The counts after the write that took a chunk, and why the host refused the chunk, if it did. */
export interface ChunkWritten extends ChunkCounts {
  rejection?: string;
}

interface Queued {
  index: number;
  chunk: Base64Part;
  resolve(written: ChunkWritten): void;
  reject(error: unknown): void;
}

/**
 * Writes each transfer's received chunks to the host with a bounded number of requests in flight per
 * transfer. What arrives meanwhile waits, and the next request takes the consecutive chunks at the head
 * of the queue together: the batches grow exactly when the host is the slower side.
 */
export class ChunkWriter {
  private readonly queues = new Map<string, Queued[]>();
  /** Requests in flight by transfer. */
  private readonly writing = new Map<string, number>();
  /** Transfers whose queue waits for more chunks, with the timer that writes it anyway. */
  private readonly gathering = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(private readonly host: TransferHost) {}

  /**
   * Resolves once the chunk's batch is written; undefined when the transfer's queue is full. The chunk
   * waits as the text it came in: its bytes are made only in the request that carries it. The file's
   * last chunk is written at once, with whatever waits before it.
   */
  write(fileId: string, index: number, chunk: Base64Part, last = false): Promise<ChunkWritten> | undefined {
    const queue = this.queues.get(fileId) ?? [];
    if (queue.length >= MAX_QUEUED_CHUNKS) return undefined;
    this.queues.set(fileId, queue);
    const written = new Promise<ChunkWritten>((resolve, reject) => queue.push({ index, chunk, resolve, reject }));
    this.next(fileId, last);
    return written;
  }

  /** Nothing of the transfer waits or is being written. */
  isIdle(fileId: string): boolean {
    return !this.writing.has(fileId) && !this.queues.has(fileId);
  }

  private next(fileId: string, now = false): void {
    const queue = this.queues.get(fileId);
    const writing = this.writing.get(fileId) ?? 0;
    if (writing >= WRITES_IN_FLIGHT || !queue) return;
    if (!now && queue.length < GATHER_CHUNKS) return this.gather(fileId);
    clearTimeout(this.gathering.get(fileId));
    this.gathering.delete(fileId);
    const batch = takeConsecutive(queue);
    if (queue.length === 0) this.queues.delete(fileId);
    this.writing.set(fileId, writing + 1);
    // The next batch starts before these settle, so whoever awaits one sees the writer as it is.
    const settle = () => {
      const left = (this.writing.get(fileId) ?? 1) - 1;
      if (left === 0) this.writing.delete(fileId);
      else this.writing.set(fileId, left);
      this.next(fileId);
    };
    this.host.writeChunks(fileId, batch[0]!.index, batch.map((queued) => queued.chunk)).then(
      ({ rejected, ...counts }) => {
        settle();
        for (const chunk of batch) {
          chunk.resolve({ ...counts, rejection: rejected.find((r) => r.chunkIndex === chunk.index)?.error });
        }
      },
      (error: unknown) => {
        settle();
        for (const chunk of batch) chunk.reject(error);
      },
    );
  }

  private gather(fileId: string): void {
    if (this.gathering.has(fileId)) return;
    this.gathering.set(
      fileId,
      setTimeout(() => {
        this.gathering.delete(fileId);
        this.next(fileId, true);
      }, GATHER_MS),
    );
  }
}

/** Takes from the queue's head the run of consecutive chunks one request can carry. */
function takeConsecutive(queue: Queued[]): Queued[] {
  let length = 1;
  while (length < queue.length && length < WRITE_BATCH_CHUNKS && queue[length]!.index === queue[0]!.index + length) length++;
  return queue.splice(0, length);
}
