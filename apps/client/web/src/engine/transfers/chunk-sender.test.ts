import { describe, expect, it } from "vitest";
import type { PacedChannel } from "../../network/peer-channel";
import type { SendStatus } from "../../network/peer-link";
import { READ_AHEAD_CHUNKS, READ_BATCH_CHUNKS, chunkMessage, sendChunks, type ChunkRun } from "./chunk-sender";
import { SendWindow } from "./send-window";

const HIGH_WATER = 1000;

/** A channel whose queue grows with every send and drains only when the test says so. */
class QueueChannel implements PacedChannel {
  readonly peerId = "p".repeat(64);
  isOpen = true;
  bufferedAmount = 0;
  sent: { chunkIndex: number; buffered: number }[] = [];
  /** Sends made while a backpressure wait was still unanswered: what overruns a browser's queue. */
  sendsWhileWaiting = 0;
  failAt = -1;
  private drained: (() => void) | null = null;

  send(): boolean {
    return false;
  }
  trySend(text: string): SendStatus {
    const chunkIndex = (JSON.parse(text) as { chunkIndex: number }).chunkIndex;
    if (!this.isOpen || chunkIndex === this.failAt) return "dropped";
    if (this.drained) this.sendsWhileWaiting += 1;
    this.bufferedAmount += text.length;
    this.sent.push({ chunkIndex, buffered: this.bufferedAmount });
    return this.bufferedAmount > HIGH_WATER ? "backpressure" : "sent";
  }
  waitForDrain(): Promise<void> {
    return new Promise((resolve) => (this.drained = resolve));
  }
  /** The network took everything queued. */
  drain(): void {
    this.bufferedAmount = 0;
    const resume = this.drained;
    this.drained = null;
    resume?.();
  }
}

function run(total: number, overrides: Partial<ChunkRun> = {}): ChunkRun & { progress: number[] } {
  const progress: number[] = [];
  return {
    fileId: "f1",
    totalChunks: total,
    startChunk: 0,
    readChunks: async (first, count) => Array.from({ length: count }, (_, i) => "x".repeat(300) + (first + i)),
    onProgress: (done) => progress.push(done),
    isCurrent: () => true,
    progress,
    ...overrides,
  };
}

/** Lets the sender run until it waits on something the test controls. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("sendChunks", () => {
  it("pauses above the high-water mark and goes on only when the queue drains", async () => {
    const channel = new QueueChannel();
    const chunks = run(12);
    const sending = sendChunks(channel, chunks);
    let drains = 0;
    for (let i = 0; i < 20 && channel.sent.length < 12; i++) {
      await settle();
      const before = channel.sent.length;
      await settle();
      expect(channel.sent.length).toBe(before); // idle while the queue is above the mark
      channel.drain();
      drains += 1;
    }
    await expect(sending).resolves.toBe("complete");
    expect(channel.sent.map((s) => s.chunkIndex)).toEqual([...Array(12).keys()]);
    expect(channel.sendsWhileWaiting).toBe(0);
    // Each pause lets the queue fill to the mark again: a few chunks per drain, never one per drain.
    expect(drains).toBeLessThan(12);
    expect(Math.max(...channel.sent.map((s) => s.buffered))).toBeLessThan(HIGH_WATER + 400);
    expect(chunks.progress).toEqual([...Array(12).keys()].map((i) => i + 1));
  });

  it("reports a send that fails as interrupted, with the progress made until then", async () => {
    const channel = new QueueChannel();
    channel.failAt = 2;
    const chunks = run(5, { startChunk: 1 });
    await expect(sendChunks(channel, chunks)).resolves.toBe("interrupted");
    expect(chunks.progress).toEqual([2]);
  });

  it("stops without a word when a resume took over, and rejects when the file cannot be read", async () => {
    let current = true;
    const channel = new QueueChannel();
    const superseded = run(5, { isCurrent: () => current, onProgress: (done) => (current = done < 2) });
    await expect(sendChunks(channel, superseded)).resolves.toBe("superseded");
    expect(channel.sent).toHaveLength(2);

    const unreadable = run(3, { readChunks: () => Promise.reject("failed to read: EIO") });
    await expect(sendChunks(new QueueChannel(), unreadable)).rejects.toBe("failed to read: EIO");
  });
});

describe("sendChunks paced by the receiver's acknowledgements", () => {
  /** A channel that never pushes back, recording what the receiver had acknowledged at each send. */
  function ackedChannel(window: SendWindow, acked: () => number) {
    const channel = new QueueChannel();
    const ahead: number[] = [];
    const trySend = channel.trySend.bind(channel);
    channel.trySend = (text) => {
      ahead.push((JSON.parse(text) as { chunkIndex: number }).chunkIndex - acked());
      channel.bufferedAmount = 0;
      return trySend(text);
    };
    return { channel, ahead, window };
  }

  it("never has more than the window out, waits while no acknowledgement comes, and goes on with each one", async () => {
    let acked = 0;
    const window = new SendWindow(3, 0);
    const { channel, ahead } = ackedChannel(window, () => acked);
    const reads: [number, number][] = [];
    const chunks = run(40, {
      window,
      readChunks: async (first, count) => {
        reads.push([first, count]);
        return Array.from({ length: count }, () => "QQ==");
      },
    });
    const sending = sendChunks(channel, chunks);
    const acknowledge = async (next: number) => {
      acked = next;
      window.ack(next);
      await settle();
    };
    await settle();
    await settle();
    expect(channel.sent.map((s) => s.chunkIndex)).toEqual([0, 1, 2]); // the receiver stalls: so does the sender
    // Reads stay a bounded distance ahead of what went out, in reads of the host's size.
    expect(Math.max(...reads.map(([first, count]) => first + count))).toBeLessThanOrEqual(3 + READ_AHEAD_CHUNKS + READ_BATCH_CHUNKS);
    expect(reads.every(([, count]) => count === READ_BATCH_CHUNKS)).toBe(true);
    await acknowledge(2);
    expect(channel.sent.map((s) => s.chunkIndex)).toEqual([0, 1, 2, 3, 4]);
    await acknowledge(1); // late and out of order: changes nothing
    expect(channel.sent).toHaveLength(5);
    for (let next = 5; next <= 40; next += 5) await acknowledge(next);
    await expect(sending).resolves.toBe("complete");
    expect(channel.sent.map((s) => s.chunkIndex)).toEqual([...Array(40).keys()]);
    expect(Math.max(...ahead)).toBe(2);
  });

  it.each([
    ["the link closed", true, "interrupted"],
    ["a resume took over", false, "superseded"],
  ] as const)("ends a send waiting for acknowledgements when %s", async (_label, current, outcome) => {
    const window = new SendWindow(2, 5);
    const { channel } = ackedChannel(window, () => 5);
    let isCurrent = true;
    const sending = sendChunks(channel, run(20, { startChunk: 5, window, isCurrent: () => isCurrent }));
    await settle();
    expect(channel.sent.map((s) => s.chunkIndex)).toEqual([5, 6]);
    isCurrent = current;
    window.close();
    await expect(sending).resolves.toBe(outcome);
    expect(channel.sent).toHaveLength(2);
  });
});

describe("chunkMessage", () => {
  it.each([
    ["a ULID", "01HZX3K5V6W7X8Y9Z0ABCDEFGH", "aGVsbG8+/w=="],
    ["an id that needs escaping", 'a"b\\c', ""],
  ])("writes the same text as JSON.stringify for %s", (_label, fileId, data) => {
    expect(chunkMessage(fileId, 7, 9, data)).toBe(JSON.stringify({ type: "file-chunk", fileId, chunkIndex: 7, totalChunks: 9, data }));
  });
});
