import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser } from "playwright-core";
import { defaultHostBinary } from "../../src/bridge/stdio-host";

const OPEN_LINE = /^open (http:\/\/127\.0\.0\.1:(\d+)\/\?launch=[0-9a-f]{64})$/;
const START_TIMEOUT_MS = 30_000;

/** Flags that work as root on these machines and keep the browser's own traffic quiet. */
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--use-fake-ui-for-media-stream",
  "--use-fake-device-for-media-stream",
  "--allow-loopback-in-peer-connection",
];

export interface ExitedHost {
  code: number | null;
  stdout: string;
  stderr: string;
}

export interface ServeHost {
  /** The one-time address that opens the page (usable once). */
  launchUrl: string;
  /** http://127.0.0.1:{port} */
  origin: string;
  dataDir: string;
  /** The host's process id, for reading its memory use. */
  pid: number;
  /** Everything the host printed so far. */
  output(): { stdout: string; stderr: string };
  /** Stops the host (SIGTERM) and waits; removes the data directory when this module made it. */
  stop(options?: { keepDataDir?: boolean }): Promise<ExitedHost>;
}

/** The child's exit code once it has ended (null when a signal ended it). */
export function waitForExit(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once("exit", (code) => done(code)));
}

/**
 * Starts `quorvale --serve` on a data directory (a fresh one unless given) and resolves with the
 * one-time address it prints. Extra environment (e.g. QUORVALE_SERVER_URL) is passed through.
 */
export function startServeHost(options: { dataDir?: string; env?: Record<string, string> } = {}): Promise<ServeHost> {
  const ownDir = options.dataDir === undefined;
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), "quorvale-e2e-"));
  const child = spawn(defaultHostBinary(), ["--serve"], {
    env: { ...process.env, ...options.env, QUORVALE_DATA_DIR: dataDir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));

  const stop = async (stopOptions: { keepDataDir?: boolean } = {}): Promise<ExitedHost> => {
    const exited = waitForExit(child);
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
    const code = await exited;
    clearTimeout(timer);
    if (ownDir && !stopOptions.keepDataDir) rmSync(dataDir, { recursive: true, force: true });
    return { code, stdout, stderr };
  };

  return new Promise((resolveStarted, rejectStarted) => {
    const timer = setTimeout(() => {
      void stop();
      rejectStarted(new Error(`quorvale --serve printed no address within ${START_TIMEOUT_MS} ms:\n${stderr}`));
    }, START_TIMEOUT_MS);
    createInterface({ input: child.stdout }).on("line", (line) => {
      stdout += `${line}\n`;
      const match = OPEN_LINE.exec(line);
      if (!match) return;
      clearTimeout(timer);
      resolveStarted({
        launchUrl: match[1]!,
        origin: `http://127.0.0.1:${match[2]}`,
        dataDir,
        pid: child.pid!,
        output: () => ({ stdout, stderr }),
        stop,
      });
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      rejectStarted(new Error(`quorvale --serve exited early (${code}):\n${stderr}`));
    });
  });
}

export interface TestBrowser {
  browser: Browser;
  close(): Promise<void>;
}

/**
 * Debian's Chromium through playwright-core, with HOME and TMPDIR in a folder removed on close.
 * Later arguments win over the defaults they repeat.
 */
export async function launchTestBrowser(extraArgs: string[] = []): Promise<TestBrowser> {
  const home = mkdtempSync(join(tmpdir(), "quorvale-chromium-"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [...CHROMIUM_ARGS, ...extraArgs],
    env: { ...process.env, HOME: home, TMPDIR: home },
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}
