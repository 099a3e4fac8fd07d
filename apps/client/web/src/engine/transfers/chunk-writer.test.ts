import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChunkWriter, GATHER_CHUNKS, GATHER_MS, WRITES_IN_FLIGHT } from "./chunk-writer";
import type { TransferHost, WrittenChunks } from "./transfer-host";

const TOTAL = 100;
const chunk = { base64: "AAAA", byteLength: 3 };

/** A host that records each write's chunk indexes and answers only when told to. */
function recordingHost() {
  const writes: number[][] = [];
  const answers: (() => void)[] = [];
  const host = {
    writeChunks(_fileId: string, first: number, chunks: readonly unknown[]): Promise<WrittenChunks> {
      writes.push(chunks.map((_, i) => first + i));
      const next = first + chunks.length;
      return new Promise((resolve) => answers.push(() => resolve({ totalChunks: TOTAL, heldChunks: next, nextChunk: next, rejected: [] })));
    },
  } as unknown as TransferHost;
  return { host, writes, answerAll: () => answers.splice(0).forEach((answer) => answer()) };
}

describe("ChunkWriter gathering chunks into writes", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it.each([
    ["a full gathering goes at once", GATHER_CHUNKS, false, 0, [[0, 1, 2, 3]]],
    ["fewer wait, then go together", GATHER_CHUNKS - 1, false, GATHER_MS, [[0, 1, 2]]],
    ["fewer do not go before their time", GATHER_CHUNKS - 1, false, GATHER_MS - 1, []],
    ["the file's last chunk takes the waiting ones with it at once", 2, true, 0, [[0, 1]]],
  ])("%s", (_label, count, lastIsFinal, waitMs, expected) => {
    const { host, writes } = recordingHost();
    const writer = new ChunkWriter(host);
    for (let i = 0; i < count; i++) void writer.write("f", i, chunk, lastIsFinal && i === count - 1);
    vi.advanceTimersByTime(waitMs);
    expect(writes).toEqual(expected);
  });

  it("writes what waited behind full writes once they are answered, none lost", async () => {
    const { host, writes, answerAll } = recordingHost();
    const writer = new ChunkWriter(host);
    const count = WRITES_IN_FLIGHT * GATHER_CHUNKS + 2;
    const written = Array.from({ length: count }, (_, i) => writer.write("f", i, chunk)!);
    expect(writes).toHaveLength(WRITES_IN_FLIGHT);
    vi.advanceTimersByTime(GATHER_MS);
    expect(writes).toHaveLength(WRITES_IN_FLIGHT); // no room while all are in flight
    answerAll();
    await Promise.all(written.slice(0, -2));
    vi.advanceTimersByTime(GATHER_MS);
    answerAll();
    await Promise.all(written);
    expect(writes.flat()).toEqual([...Array(count).keys()]);
    expect(writer.isIdle("f")).toBe(true);
  });
});
