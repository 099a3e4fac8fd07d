import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer, request as httpRequest } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { launchTestBrowser, startServeHost, type ServeHost, type TestBrowser } from "./support/app-host";
import { startSignalServer } from "./support/signal-server";

const PASSWORD = "correct horse";
let browser: TestBrowser;

beforeAll(async () => {
  browser = await launchTestBrowser();
});
afterAll(async () => {
  await browser?.close();
});

async function withPage<T>(run: (page: Page, context: BrowserContext) => Promise<T>): Promise<T> {
  const context = await browser.browser.newContext();
  try {
    return await run(await context.newPage(), context);
  } finally {
    await context.close();
  }
}

const mainScreen = (page: Page) => page.getByText("Select a peer or group to start chatting.");

describe("application flow against quorvale --serve", () => {
  it("sets up an identity, stays unlocked on reload and asks for the password after a restart", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "quorvale-flow-"));
    const signal = await startSignalServer();
    const env = { QUORVALE_SERVER_URL: signal.url };
    let host: ServeHost | null = null;
    try {
      host = await startServeHost({ dataDir, env });
      const first = host;
      await withPage(async (page) => {
        await page.goto(first.launchUrl);
        // The secret leaves the address bar at once; the gate sends a fresh install to setup.
        await page.waitForURL(`${first.origin}/setup`);
        await expect(page.title()).resolves.toBe("quorvale");
        await page.getByRole("button", { name: "Enter" }).click();

        const create = page.getByRole("button", { name: "Create Identity" });
        await expect(create.isDisabled()).resolves.toBe(true);
        await page.getByLabel("Username").fill("alice");
        await page.getByLabel("Password (min 8 characters)").fill("abcde");
        await page.getByText("Password must be at least 8 characters (3 more needed)").waitFor();
        await expect(create.isDisabled()).resolves.toBe(true);
        await page.getByLabel("Password (min 8 characters)").fill(PASSWORD);
        await page.getByLabel("Confirm password").fill(`${PASSWORD}!`);
        await expect(create.isDisabled()).resolves.toBe(true);
        await page.getByLabel("Confirm password").fill(PASSWORD);
        await expect(create.isDisabled()).resolves.toBe(false);

        await page.getByLabel("Username").fill("   ");
        await expect(create.isDisabled()).resolves.toBe(true);
        await page.getByLabel("Username").press("Enter");
        await page.getByText("Username cannot be empty").waitFor();

        await page.getByLabel("Username").fill("alice");
        await create.click();
        await mainScreen(page).waitFor({ timeout: 60_000 });
        expect(new URL(page.url()).pathname).toBe("/");
        // The engine started and reached the signaling server: its map names this one node and us.
        await page.getByText("1 node · 1 peer").waitFor({ timeout: 30_000 });
        await page.getByText("quorvale v0.4.7").waitFor();

        await page.reload();
        await mainScreen(page).waitFor({ timeout: 30_000 });

        // The sidebar column: 300 px, closed on request, remembered across reloads.
        const sidebarWidth = () => page.locator("aside.sidebar").evaluate((element) => element.getBoundingClientRect().width);
        await expect.poll(sidebarWidth).toBe(300);
        await page.getByRole("button", { name: "Collapse sidebar" }).click();
        await page.getByText("Open the sidebar to select a peer or group.").waitFor();
        await expect.poll(sidebarWidth).toBe(0);
        expect(await page.evaluate(() => localStorage.getItem("quorvale:sidebar"))).toBe("false");
        await page.reload();
        await page.getByRole("button", { name: "Open sidebar" }).waitFor({ timeout: 30_000 });

        // A narrow window gives the open sidebar the full width.
        await page.setViewportSize({ width: 500, height: 700 });
        await page.getByRole("button", { name: "Open sidebar" }).click();
        await expect.poll(sidebarWidth).toBe(500);
        expect(await page.evaluate(() => localStorage.getItem("quorvale:sidebar"))).toBe("true");
      });
      host = null;
      expect((await first.stop()).code).toBe(0);

      const second = await startServeHost({ dataDir, env });
      host = second;
      await withPage(async (page) => {
        await page.goto(second.launchUrl);
        await page.getByText("Enter your password to unlock your identity.").waitFor();
        await page.getByLabel("Password").fill("wrong password");
        await page.getByRole("button", { name: "Unlock" }).click();
        await page.getByText("Wrong password").waitFor({ timeout: 60_000 });
        await page.getByLabel("Password").fill(PASSWORD);
        await page.getByRole("button", { name: "Unlock" }).click();
        await mainScreen(page).waitFor({ timeout: 60_000 });
      });
    } finally {
      await host?.stop();
      await signal.stop();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it("offers migration for an identity kept only as a plaintext key", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "quorvale-legacy-"));
    writeFileSync(join(dataDir, "identity.key"), randomBytes(32));
    const host = await startServeHost({ dataDir });
    try {
      await withPage(async (page) => {
        await page.goto(host.launchUrl);
        await page.getByRole("button", { name: "Encrypt & Unlock" }).waitFor();
        await page.getByText("Set a password to encrypt your identity key.", { exact: false }).waitFor();
        await page.getByLabel("Username").fill("legacy");
        await page.getByLabel("Password").fill(PASSWORD);
        await page.getByRole("button", { name: "Encrypt & Unlock" }).click();
        await mainScreen(page).waitFor({ timeout: 60_000 });
      });
    } finally {
      await host.stop();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it("shows the health of the signaling server named by QUORVALE_SERVER_URL", async () => {
    const signal = await startSignalServer();
    const host = await startServeHost({ env: { QUORVALE_SERVER_URL: signal.url } });
    try {
      await withPage(async (page) => {
        await page.goto(host.launchUrl);
        await page.getByRole("button", { name: "Enter" }).click();
        await page.getByText("1 node, 0 peers online").waitFor();
      });
      // With the server gone the same check reads "offline".
      await signal.stop();
      await withPage(async (page) => {
        const again = await startServeHost({ env: { QUORVALE_SERVER_URL: signal.url } });
        try {
          await page.goto(again.launchUrl);
          await page.getByRole("button", { name: "Enter" }).click();
          await page.getByText("offline").waitFor();
        } finally {
          await again.stop();
        }
      });
    } finally {
      await host.stop();
      await signal.stop();
    }
  });
});

/** A WebSocket handshake for "/bridge" as a non-browser client can forge it; the HTTP status it gets. */
function bridgeHandshake(origin: string, cookie: string): Promise<number> {
  const { host } = new URL(origin);
  return new Promise((done) => {
    const request = httpRequest(`${origin}/bridge`, {
      headers: {
        Host: host,
        Origin: origin,
        Cookie: cookie,
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": randomBytes(16).toString("base64"),
      },
    });
    request.on("upgrade", (_response, socket) => {
      socket.destroy();
      done(101);
    });
    request.on("response", (response) => {
      response.resume();
      done(response.statusCode ?? 0);
    });
    request.on("error", () => done(0));
    request.end();
  });
}

describe("the loopback door", () => {
  it("stays shut to pages and sockets without the launch secret or from another origin", async () => {
    const host = await startServeHost();
    // Another listener on this machine: browsers send it our cookie too, since cookies ignore the port.
    const cookiesSeen: string[] = [];
    const foreign = createServer((request, response) => {
      if (request.headers.cookie) cookiesSeen.push(request.headers.cookie);
      response.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>other</title>");
    });
    await new Promise<void>((done) => foreign.listen(0, "127.0.0.1", done));
    const foreignOrigin = `http://127.0.0.1:${(foreign.address() as AddressInfo).port}`;
    try {
      await withPage(async (page, context) => {
        // Without the launch address: nothing but a refusal.
        const refused = await page.goto(`${host.origin}/`);
        expect(refused?.status()).toBe(403);
        const wrongSecret = await page.goto(`${host.origin}/?launch=${"0".repeat(64)}`);
        expect(wrongSecret?.status()).toBe(403);

        await page.goto(host.launchUrl);
        await page.getByRole("button", { name: "Enter" }).waitFor();
        const cookies = await context.cookies(host.origin);
        expect(cookies.map((cookie) => [cookie.httpOnly, cookie.sameSite])).toEqual([[true, "Strict"]]);
        expect(await page.evaluate(() => document.cookie)).toBe("");

        // Our page may open plain sockets to its own bridge only, not to other local ports.
        const foreignSocket = await page.evaluate(
          (url) =>
            new Promise<string>((done) => {
              document.addEventListener("securitypolicyviolation", (event) => done(`blocked by ${event.effectiveDirective}`));
              const socket = new WebSocket(url);
              socket.onopen = () => done("opened");
              socket.onclose = () => setTimeout(() => done("closed without a policy violation"), 1000);
            }),
          foreignOrigin.replace("http", "ws"),
        );
        expect(foreignSocket).toBe("blocked by connect-src");

        // Another page in the same browser (so the cookie jar holds our session) cannot reach the bridge.
        await page.goto(foreignOrigin);
        const opened = await page.evaluate(
          (url) =>
            new Promise<boolean>((done) => {
              const socket = new WebSocket(url);
              socket.onopen = () => done(true);
              socket.onclose = () => done(false);
            }),
          `${host.origin.replace("http", "ws")}/bridge`,
        );
        expect(opened).toBe(false);
        const read = await page.evaluate(
          (url) => fetch(url, { credentials: "include" }).then((response) => response.status, () => 0),
          `${host.origin}/config.json`,
        );
        expect([0, 403]).toContain(read);

        // Nor can that page's server, replaying the cookie it received with our Origin and Host.
        const stolen = cookiesSeen.find((cookie) => cookie.includes("quorvale-session-"));
        expect(stolen).toBeDefined();
        expect(await bridgeHandshake(host.origin, stolen!)).toBe(403);
      });
      await withPage(async (page) => {
        // The launch address works once only.
        const reused = await page.goto(host.launchUrl);
        expect(reused?.status()).toBe(403);
      });
    } finally {
      const exited = await host.stop();
      await new Promise((done) => foreign.close(done));
      const secret = host.launchUrl.split("launch=")[1]!;
      const logged = exited.stdout.replace(host.launchUrl, "") + exited.stderr;
      expect(logged).not.toContain(secret);
    }
  });
});
