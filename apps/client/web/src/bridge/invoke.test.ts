import { afterEach, describe, expect, it } from "vitest";
import { invoke, invokeForBytesOn, invokeWithBytesOn } from "./invoke";
import { setHostTransport } from "./host-transport";

afterEach(() => setHostTransport(null));

describe("invoke", () => {
  it("fails at once naming the command when no transport is installed", async () => {
    await expect(invoke("db_get_all_messages")).rejects.toBe(
      "no host transport installed for command db_get_all_messages",
    );
  });

  it("passes name and arguments through and resolves with the result", async () => {
    const seen: unknown[] = [];
    setHostTransport({
      call: async (command, args) => {
        seen.push([command, args]);
        return 23;
      },
    });
    await expect(invoke<number>("db_get_migration_version")).resolves.toBe(23);
    await invoke("db_mark_delivered", { id: "x" });
    expect(seen).toEqual([
      ["db_get_migration_version", {}],
      ["db_mark_delivered", { id: "x" }],
    ]);
  });

  it.each([
    ["a plain string", "insert failed: disk full", "insert failed: disk full"],
    ["an Error object", new Error("Command nope not found"), "Command nope not found"],
    ["a structured value", { code: 5 }, '{"code":5}'],
  ])("rejects with a plain string when the transport throws %s", async (_label, thrown, expected) => {
    setHostTransport({ call: async () => Promise.reject(thrown) });
    await expect(invoke("x")).rejects.toBe(expected);
  });

  it("sends bytes as bytes where the transport carries them, else as a JSON byte array", async () => {
    const parts = [new Uint8Array([1, 2]), new Uint8Array([255])];
    const plain: unknown[] = [];
    const plainTransport = { call: async (command: string, args: Record<string, unknown>) => plain.push([command, args]) };
    await invokeWithBytesOn(plainTransport, "transfer_write_chunk_bytes", { fileId: "f" }, parts);
    expect(plain).toEqual([["transfer_write_chunk_bytes", { fileId: "f", data: [1, 2, 255] }]]);

    const framed: unknown[] = [];
    const framing = {
      call: async () => Promise.reject("not this way"),
      callWithBytes: async (command: string, args: Record<string, unknown>, given: readonly Uint8Array[]) => framed.push([command, args, given]),
    };
    await invokeWithBytesOn(framing, "transfer_write_chunk_bytes", { fileId: "f" }, parts);
    expect(framed).toEqual([["transfer_write_chunk_bytes", { fileId: "f" }, parts]]);
    await expect(invokeWithBytesOn(null, "transfer_write_chunk_bytes", {}, parts)).rejects.toBe(
      "no host transport installed for command transfer_write_chunk_bytes",
    );
  });

  it.each([
    ["a binary frame's bytes", new Uint8Array([0, 7, 255]), [0, 7, 255]],
    ["a JSON byte array", [0, 7, 255], [0, 7, 255]],
  ])("takes bytes answered as %s", async (_label, answer, expected) => {
    const bytes = await invokeForBytesOn({ call: async () => answer }, "read_file_bytes", {});
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual(expected);
  });

  it("rejects an answer that is not bytes", async () => {
    await expect(invokeForBytesOn({ call: async () => "AAAA" }, "read_file_bytes", {})).rejects.toBe(
      "unexpected answer to read_file_bytes: not bytes",
    );
  });
});
