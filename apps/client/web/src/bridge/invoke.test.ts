import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "./invoke";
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
});
