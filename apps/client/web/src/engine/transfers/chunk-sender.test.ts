import { describe, expect, it } from "vitest";
import type { PacedChannel } from "../../network/peer-channel";
import type { SendStatus } from "../../network/peer-link";
import { chunkMessage, sendChunks, type ChunkRun } from "./chunk-sender";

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
    readChunk: async (index) => "x".repeat(300) + index,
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

    const unreadable = run(3, { readChunk: (index) => (index === 1 ? Promise.reject("failed to read: EIO") : Promise.resolve("QQ==")) });
    await expect(sendChunks(new QueueChannel(), unreadable)).rejects.toBe("failed to read: EIO");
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
