import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { HostTransport } from "./host-transport";
import { PendingCalls } from "./pending-calls";

/**
 * Where throw-away data directories go: memory-backed when the machine has it, because every
 * message write commits (and syncs) on its own and tests write tens of thousands of them.
 */
export function scratchParent(): string {
  return existsSync("/dev/shm") ? "/dev/shm" : tmpdir();
}

/** A program that the repository's build directory holds. */
export function builtBinary(name: string): string {
  const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../../../..");
  return join(repoRoot, "build", "bin", name);
}

/** `$QUORVALE_BIN`, else the host that the repository's build directory holds. */
export function defaultHostBinary(): string {
  return process.env.QUORVALE_BIN ?? builtBinary("quorvale");
}

export interface StdioHost {
  transport: HostTransport;
  dataDir: string;
  /** Ends the host and waits for it; removes the data directory when this module made it. */
  close(): Promise<void>;
}

/**
 * Runs `quorvale --stdio` as a child process (for Node: tests and benchmarks) and sends each call
 * as one JSON line, matching answers by id.
 */
export function startStdioHost(options: { binary?: string; dataDir?: string } = {}): StdioHost {
  const ownDir = options.dataDir === undefined;
  const dataDir = options.dataDir ?? mkdtempSync(join(scratchParent(), "quorvale-web-"));
  const child: ChildProcessWithoutNullStreams = spawn(options.binary ?? defaultHostBinary(), ["--stdio"], {
    env: { ...process.env, QUORVALE_DATA_DIR: dataDir },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const pending = new PendingCalls();
  let exitReason: string | null = null;
  const exited = new Promise<void>((done) => child.once("close", () => done()));

  const failAll = (reason: string) => {
    const sentence = (exitReason ??= reason);
    pending.failAll(() => sentence);
  };
  child.once("error", (error) => failAll(`host could not start: ${error.message}`));
  child.once("exit", (code, signal) => failAll(`host exited (${signal ?? code})`));
  child.stderr.resume(); // diagnostics are not ours to read, but the pipe must not fill up

  createInterface({ input: child.stdout, crlfDelay: Infinity }).on("line", (line) => pending.answer(line));

  const transport: HostTransport = {
    call(command, args) {
      if (exitReason) return Promise.reject(exitReason);
      return pending.start(command, args, (request) => child.stdin.write(`${request}\n`));
    },
  };

  return {
    transport,
    dataDir,
    async close() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
      if (ownDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
