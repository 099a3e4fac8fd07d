import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startStdioHost } from "../src/bridge/stdio-host";
import { setUpIdentity } from "../src/bridge/test-host";
import { launchTestBrowser, startServeHost, type ServeHost, type TestBrowser } from "./support/app-host";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { readTraffic, recordTraffic, type Traffic } from "./support/traffic-recorder";
import { sleep, waitFor } from "./support/wait-for";

interface AppUser {
  host: ServeHost;
  context: BrowserContext;
  page: Page;
  peerId: string;
  logs: string[];
  close(): Promise<void>;
}

/** The same credentials derive the same identity anywhere, so a scratch host tells us the peer id. */
async function peerIdOf(username: string, password: string): Promise<string> {
  const scratch = startStdioHost();
  try {
    return await setUpIdentity(scratch.transport, username, password);
  } finally {
    await scratch.close();
  }
}

async function openApp(browser: TestBrowser, server: SignalServer, username: string): Promise<AppUser> {
  const password = `${username}-password`;
  const host = await startServeHost({ env: { QUORVALE_SERVER_URL: server.url } });
  const context = await browser.browser.newContext();
  const page = await context.newPage();
  const logs: string[] = [];
  page.on("console", (message) => logs.push(message.text()));
  await recordTraffic(page);
  await page.goto(host.launchUrl);
  await page.getByRole("button", { name: "Enter" }).click();
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Password (min 8 characters)").fill(password);
  await page.getByLabel("Confirm password").fill(password);
  await page.getByRole("button", { name: "Create Identity" }).click();
  await page.getByText("Select a peer or group to start chatting.").waitFor({ timeout: 60_000 });
  return {
    host,
    context,
    page,
    peerId: await peerIdOf(username, password),
    logs,
    async close() {
      await context.close();
      await host.stop();
    },
  };
}

const traffic = (user: AppUser): Promise<Traffic> => readTraffic(user.page);
const linkOpenLog = (user: AppUser, other: AppUser) =>
  waitFor(
    `${user.peerId.slice(0, 8)} to open a channel with ${other.peerId.slice(0, 8)}`,
    async () => user.logs.filter((line) => line.includes(`data channel open with ${other.peerId.slice(0, 8)}...`)),
    (lines) => lines.length > 0,
  );

let browser: TestBrowser;
let server: SignalServer;
let alice: AppUser;
let bob: AppUser;

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
  alice = await openApp(browser, server, "alice-app");
  bob = await openApp(browser, server, "bob-app");
});

afterAll(async () => {
  await alice?.close();
  await bob?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
});

describe("two users of the real application on one signaling server", () => {
  it("connect: the greater id offers and the key exchange is the first message each side receives", async () => {
    await linkOpenLog(alice, bob);
    await linkOpenLog(bob, alice);
    const [greater, smaller] = alice.peerId > bob.peerId ? [alice, bob] : [bob, alice];
    expect((await traffic(greater)).offers).toBeGreaterThanOrEqual(1);
    expect((await traffic(smaller)).offers).toBe(0);
    for (const user of [alice, bob]) {
      const seen = await waitFor("the first peer messages", () => traffic(user), (t) => t.received.length >= 2);
      expect(seen.received[0]).toBe("key-exchange");
      expect(seen.openChannels).toBe(1);
    }
  });

  it("reconnect both to a restarted server while the link stays open", async () => {
    const before = await Promise.all([traffic(alice), traffic(bob)]);
    await server.restart();
    for (const [index, user] of [alice, bob].entries()) {
      const opened = before[index]!.socketsOpened.filter((url) => url.startsWith(server.url)).length;
      await waitFor(
        "a new signaling connection",
        () => traffic(user),
        (t) => t.socketsOpened.filter((url) => url.startsWith(server.url)).length > opened,
        60_000,
      );
    }
    const after = await Promise.all([traffic(alice), traffic(bob)]);
    expect(after.map((t) => t.openChannels)).toEqual([1, 1]);
    expect(after.map((t) => t.offers)).toEqual(before.map((t) => t.offers));
  });

  it("close the link without a retry when a peer leaves", async () => {
    const offers = (await traffic(alice)).offers;
    await bob.close();
    await waitFor("alice's channel to close", () => traffic(alice), (t) => t.openChannels === 0);
    await sleep(2500); // longer than the first retry's longest delay
    expect((await traffic(alice)).offers).toBe(offers);
  });
});
