import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium } from "playwright-core";
import { defaultHostBinary } from "../src/bridge/stdio-host";
import { waitForExit } from "./support/app-host";
import { sleep } from "./support/wait-for";

const SCREENSHOT = join(dirname(fileURLToPath(import.meta.url)), "..", "test-results", "desktop-window.png");

async function waitFor<T>(what: string, read: () => T | undefined | null, timeoutMs = 60_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = read();
    if (value !== undefined && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

interface DesktopHost {
  child: ChildProcess;
  stdout(): string;
  stderr(): string;
  stop(): Promise<void>;
}

/** `quorvale` in desktop mode on the test's X display. */
function startDesktopHost(dataDir: string, display: string, home: string): DesktopHost {
  const child = spawn(defaultHostBinary(), [], {
    env: {
      ...process.env,
      DISPLAY: display,
      HOME: home,
      TMPDIR: home,
      QUORVALE_DATA_DIR: dataDir,
      // The test reaches into the window through the browser's debugging port.
      QUORVALE_CHROMIUM_FLAGS: "--disable-gpu --remote-debugging-port=0",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stdout.setEncoding("utf8").on("data", (chunk: string) => (stdout += chunk));
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  return {
    child,
    stdout: () => stdout,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      await waitForExit(child);
    },
  };
}

/** The window's debugging port, once its browser has written it into the profile. */
function debuggingPort(dataDir: string): Promise<string> {
  const portFile = join(dataDir, "webview-profile", "DevToolsActivePort");
  return waitFor("the window's debugging port", () =>
    existsSync(portFile) ? readFileSync(portFile, "utf8").split("\n")[0] || null : null,
  );
}

describe.skipIf(!existsSync("/usr/bin/Xvfb"))("the desktop window under Xvfb", () => {
  const display = `:${90 + Math.floor(Math.random() * 100)}`;
  let xvfb: ChildProcess;
  let home: string;

  beforeAll(async () => {
    xvfb = spawn("/usr/bin/Xvfb", [display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"], { stdio: "ignore" });
    await waitFor("the X server", () => existsSync(`/tmp/.X11-unix/X${display.slice(1)}`) || null);
    home = mkdtempSync(join(tmpdir(), "quorvale-window-"));
  });
  afterAll(async () => {
    xvfb?.kill("SIGTERM");
    if (xvfb) await waitForExit(xvfb);
    rmSync(home, { recursive: true, force: true });
  });

  it("opens the landing page in a Chromium app window and ends the host when it closes", async () => {
    // Spaces and URL characters in the path must not break the window's launch.
    const dataDir = join(home, "my data #1 %20");
    const host = startDesktopHost(dataDir, display, home);
    try {
      const port = await debuggingPort(dataDir);
      const cdp = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      const page = await waitFor("the app page", () =>
        cdp.contexts()[0]?.pages().find((candidate) => candidate.url().startsWith("http://127.0.0.1:")),
      );
      await page.getByRole("button", { name: "Enter" }).waitFor({ timeout: 60_000 });
      expect(await page.title()).toBe("quorvale");
      expect(await page.evaluate(() => [window.innerWidth, window.innerHeight])).toEqual([768, 600]);
      expect(new URL(page.url()).search).toBe("");
      // The private launch file is gone once the page holds its session.
      expect(existsSync(join(dataDir, "webview-profile", "launch.html"))).toBe(false);
      mkdirSync(dirname(SCREENSHOT), { recursive: true });
      await page.screenshot({ path: SCREENSHOT });
      console.log(`desktop window screenshot: ${SCREENSHOT}`);

      await page.close();
      expect(await waitForExit(host.child)).toBe(0);
      expect(host.stdout()).toContain("[shell] window closed");
      if (host.stdout().includes("cr-sqlite extension not found")) {
        expect(host.stderr()).toContain("[db] crsql_finalize error on exit:");
      }
      expect(/launch=([0-9a-f]{64})/.exec(host.stdout() + host.stderr())).toBeNull();
      await cdp.close().catch(() => undefined);
    } finally {
      await host.stop();
    }
  });

  it("closes the window when the host is told to stop", async () => {
    const dataDir = join(home, "stopped");
    const host = startDesktopHost(dataDir, display, home);
    try {
      const port = await debuggingPort(dataDir);
      const launchFile = join(dataDir, "webview-profile", "launch.html");
      await waitFor("the page's session", () => !existsSync(launchFile) || null);
      host.child.kill("SIGTERM");
      expect(await waitForExit(host.child)).toBe(0);
      expect(host.stdout()).toContain("[shell] stopping on signal 15");
      // The browser went with the host: its debugging port no longer answers.
      await expect(fetch(`http://127.0.0.1:${port}/json/version`)).rejects.toThrow();
    } finally {
      await host.stop();
    }
  });
});
