import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium } from "playwright-core";
import { hostBinary } from "./support/app-host";

const SCREENSHOT = join(dirname(fileURLToPath(import.meta.url)), "..", "test-results", "desktop-window.png");
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function waitFor<T>(what: string, read: () => T | undefined | null, timeoutMs = 60_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = read();
    if (value !== undefined && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

function exited(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once("exit", (code) => done(code)));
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
    if (xvfb) await exited(xvfb);
    rmSync(home, { recursive: true, force: true });
  });

  it("opens the landing page in a Chromium app window and ends the host when it closes", async () => {
    // Spaces and URL characters in the path must not break the window's launch.
    const dataDir = join(home, "my data #1 %20");
    const host = spawn(hostBinary(), [], {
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
    host.stdout!.setEncoding("utf8").on("data", (chunk: string) => (stdout += chunk));
    host.stderr!.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
    try {
      const portFile = join(dataDir, "webview-profile", "DevToolsActivePort");
      const port = await waitFor("the window's debugging port", () =>
        existsSync(portFile) ? readFileSync(portFile, "utf8").split("\n")[0] || null : null,
      );
      const cdp = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      const page = await waitFor("the app page", () =>
        cdp.contexts()[0]?.pages().find((candidate) => candidate.url().startsWith("http://127.0.0.1:")),
      );
      await page.getByRole("button", { name: "Enter" }).waitFor({ timeout: 60_000 });
      expect(await page.title()).toBe("quorvale");
      expect(new URL(page.url()).search).toBe("");
      // The private launch file is gone once the page holds its session.
      expect(existsSync(join(dataDir, "webview-profile", "launch.html"))).toBe(false);
      mkdirSync(dirname(SCREENSHOT), { recursive: true });
      await page.screenshot({ path: SCREENSHOT });
      console.log(`desktop window screenshot: ${SCREENSHOT}`);

      await page.close();
      expect(await exited(host)).toBe(0);
      expect(stdout).toContain("[shell] window closed");
      if (stdout.includes("cr-sqlite extension not found")) {
        expect(stderr).toContain("[db] crsql_finalize error on exit:");
      }
      const secret = /launch=([0-9a-f]{64})/.exec(stdout + stderr);
      expect(secret).toBeNull();
      await cdp.close().catch(() => undefined);
    } finally {
      if (host.exitCode === null) {
        host.kill("SIGTERM");
        await exited(host);
      }
    }
  });
});
