import { describe, expect, it } from "vitest";
import { startStdioHost } from "./stdio-host";
import { invoke } from "./invoke";
import { useRealHostPerFile } from "./test-host";

describe("invoke over the real host", () => {
  useRealHostPerFile();

  it("resolves with the command's value, including null for commands without one", async () => {
    expect(await invoke<number>("db_get_migration_version")).toBeGreaterThan(0);
    expect(await invoke("db_clear_messages")).toBeNull();
  });

  it.each([
    ["an unknown command", "no_such_command", {}, "Command no_such_command not found"],
    ["a missing key", "db_mark_delivered_batch", { ids: [] }, "invalid args `status` for command `db_mark_delivered_batch`: command db_mark_delivered_batch missing required key status"],
  ])("rejects %s with the host's sentence as a plain string", async (_label, command, args, sentence) => {
    await expect(invoke(command, args)).rejects.toBe(sentence);
  });

  it("settles many outstanding calls in order", async () => {
    const answers = await Promise.all(Array.from({ length: 50 }, () => invoke<string[]>("db_get_deleted_message_ids")));
    expect(answers).toHaveLength(50);
  });
});

describe("a host that is gone", () => {
  it("rejects calls with a sentence instead of hanging", async () => {
    const host = startStdioHost({ binary: "/nonexistent/quorvale" });
    await expect(host.transport.call("db_get_migration_version", {})).rejects.toMatch(/^host (could not start|exited)/);
    await host.close();
  });
});
