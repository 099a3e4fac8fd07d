import { describe, expect, it } from "vitest";
import { encodeFrame } from "./binary-frame";
import { PendingCalls } from "./pending-calls";

function startTwo() {
  const calls = new PendingCalls();
  const sent: unknown[] = [];
  const first = calls.start("db_first", { a: 1 }, (request) => sent.push(JSON.parse(request)));
  const second = calls.start("db_second", {}, (request) => sent.push(JSON.parse(request)));
  return { calls, sent, first, second };
}

describe("PendingCalls", () => {
  it("sends numbered requests and settles each call from the answer with its id, in any order", async () => {
    const { calls, sent, first, second } = startTwo();
    expect(sent).toEqual([
      { id: 1, cmd: "db_first", args: { a: 1 } },
      { id: 2, cmd: "db_second", args: {} },
    ]);
    calls.answer('{"id":2,"error":404}');
    calls.answer('{"id":1}');
    await expect(first).resolves.toBeNull();
    await expect(second).rejects.toBe("404");
  });

  it.each([
    ["not JSON", "{oops"],
    ["a bare null", "null"],
    ["a number", "7"],
    ["an array", "[1]"],
    ["a text id", '{"id":"1","ok":5}'],
    ["no id", '{"ok":5}'],
    ["an id nobody waits for", '{"id":99,"ok":5}'],
  ])("ignores %s and keeps the call waiting", async (_label, text) => {
    const { calls, first } = startTwo();
    expect(() => calls.answer(text)).not.toThrow();
    calls.answer('{"id":1,"ok":"real"}');
    await expect(first).resolves.toBe("real");
  });

  it("settles a call once, and rejects what is still waiting with a sentence naming its command", async () => {
    const { calls, first, second } = startTwo();
    calls.answer('{"id":1,"ok":1}');
    calls.answer('{"id":1,"ok":2}');
    await expect(first).resolves.toBe(1);
    calls.failAll((command) => `host gone during ${command}`);
    await expect(second).rejects.toBe("host gone during db_second");
    expect(() => calls.answer('{"id":2,"ok":3}')).not.toThrow();
  });

  it("sends bytes as a frame and settles a call with the bytes of the frame answering it", async () => {
    const calls = new PendingCalls();
    const frames: Uint8Array[] = [];
    const first = calls.start("db_first", {}, () => undefined);
    const written = calls.startWithBytes("transfer_write_chunk_bytes", { fileId: "f" }, [new Uint8Array([5, 6])], (frame) => frames.push(frame));
    expect(frames).toEqual([encodeFrame({ id: 2, cmd: "transfer_write_chunk_bytes", args: { fileId: "f" } }, [new Uint8Array([5, 6])])]);
    calls.answer('{"id":2,"ok":{"heldChunks":1}}');
    await expect(written).resolves.toEqual({ heldChunks: 1 });

    calls.answerFrame(new Uint8Array([1, 0]).buffer); // not a frame
    calls.answerFrame(encodeFrame(["not", "a", "head"], [new Uint8Array([1])]).buffer);
    calls.answerFrame(encodeFrame({ id: 99 }, [new Uint8Array([1])]).buffer);
    calls.answerFrame(encodeFrame({ id: 1 }, [new Uint8Array([0, 255])]).buffer);
    expect([...((await first) as Uint8Array)]).toEqual([0, 255]);
  });
});
