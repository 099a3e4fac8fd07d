import { join } from "node:path";
import type { Locator } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { startGeoService, type GeoService } from "./support/geo-service";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { seedIndexedMessages } from "./support/seed-messages";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { startTlsProxy, type TlsProxy } from "./support/tls-proxy";

// Frankfurt's server with its users around it; the second server is in New York and nobody's map holds it.
const HOME_SERVER_GEO = "50.11,8.68";
const FAR_SERVER_GEO = "40.71,-74.01";
const POSITIONS = {
  alice: { lat: 52.52, lng: 13.4 },
  bob: { lat: 48.14, lng: 11.58 },
  carol: { lat: 50.94, lng: 6.96 },
};
const STORED = 50_000;
const WORD = "zephyr";
const HOSTILE = `<img src=x onerror="window.pwned=1"> ${WORD} ahoy`;
const DANA = { peerId: "d".repeat(64), name: "Dana" };

const SCREENSHOT_DIR = screenshotDir("network-map");

let browser: TestBrowser;
let home: SignalServer;
let far: SignalServer;
let farProxy: TlsProxy;
let geo: GeoService;
let alice: AppUser;
let bob: AppUser;
let carol: AppUser;

const serverSection = (user: AppUser, url: string) => user.sidebar().locator(`section[data-server="${url}"]`);
const peerRow = (scope: Locator, peer: AppUser) => scope.locator(`li[data-peer="${peer.peerId}"]`);
const globe = (user: AppUser) => user.page.getByRole("figure", { name: "Network topology globe showing connected nodes and peers" });

beforeAll(async () => {
  geo = await startGeoService(POSITIONS);
  home = await startSignalServer(undefined, ["--geo", HOME_SERVER_GEO]);
  // Servers learnt from peers are reached over wss://, as the page's content policy demands.
  farProxy = await startTlsProxy("127.0.0.2");
  far = await startSignalServer(undefined, ["--geo", FAR_SERVER_GEO, "--public-url", farProxy.url]);
  farProxy.forwardTo(far.port);
  browser = await launchTestBrowser(["--ignore-certificate-errors"]);
  const located = (name: keyof typeof POSITIONS) => ({ env: { QUORVALE_GEOLOCATION_SERVICE_URL: geo.urlFor(name) } });
  // Carol knows the far server before she meets anyone, and tells the others when their links open.
  carol = await openAppUser(browser, home, "carol", located("carol"));
  await carol.page.evaluate((url) => localStorage.setItem("quorvale:known-servers", JSON.stringify([url])), farProxy.url);
  alice = await openAppUser(browser, home, "alice", located("alice"));
  bob = await openAppUser(browser, home, "bob", located("bob"));
}, 300_000);

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob, carol], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob, carol]) await user?.close().catch(() => undefined);
  await browser?.close();
  await far?.stop();
  await farProxy?.close();
  await home?.stop();
  await geo?.close();
});

describe("the network map of the real app", () => {
  it("lists the three users under their server with its peer count and (you), and the learnt server with 0 peers", async () => {
    const section = serverSection(alice, home.url);
    for (const user of [alice, bob, carol]) await peerRow(section, user).waitFor({ timeout: 60_000 });
    await section.getByText("(2p)").waitFor();
    await expect.poll(() => peerRow(section, alice).innerText()).toContain("(you)");
    expect(await peerRow(section, alice).getByRole("button", { name: "Send contact request" }).count()).toBe(0);

    const learnt = serverSection(alice, farProxy.url);
    await learnt.waitFor({ timeout: 60_000 });
    await learnt.locator(".server-row").getByText("(0p)").waitFor();
    expect(await learnt.locator("li").count()).toBe(0);
  }, 300_000);

  it("draws the globe in WebGL with server triangles, peer dots and arcs, and a peer's dot selects the peer", async () => {
    const figure = globe(alice);
    await figure.locator("canvas").first().waitFor({ timeout: 60_000 });
    const webgl = await figure.locator("canvas").first().evaluate((canvas: HTMLCanvasElement) => canvas.getContext("webgl2") !== null);
    expect(webgl).toBe(true);
    // Every user has reported a position by the time all three dots are there.
    await expect.poll(() => figure.locator(".globe-marker.peer").count(), { timeout: 60_000 }).toBe(3);
    expect(await figure.locator(".globe-marker.server").count()).toBe(1);
    expect(await figure.locator(".globe-marker.peer.self").getAttribute("data-peer-id")).toBe(alice.peerId);
    expect(await figure.getAttribute("data-arcs")).toBe("3");
    expect(await figure.locator(`[data-peer-id="${bob.peerId}"]`).getAttribute("aria-label")).toMatch(/^bob \(.+\)$/);

    await shootBothThemes(alice.page, alice.page.locator(".main-layout"), join(SCREENSHOT_DIR, "home-globe.png"));
    await figure.locator(`[data-peer-id="${bob.peerId}"]`).click();
    await alice.page.getByRole("heading", { name: "bob", exact: true }).waitFor();
  }, 300_000); // the software renderer draws slowly on a loaded machine, and a screenshot waits for a still frame

  it("moves the user's own row to the learnt server when the user switches to it", async () => {
    await serverSection(alice, farProxy.url).locator(".server-row").click();
    await alice.page.getByRole("button", { name: "Connect" }).click();
    const moved = peerRow(serverSection(alice, farProxy.url), alice);
    await moved.waitFor({ timeout: 60_000 });
    await expect.poll(() => moved.innerText()).toContain("(you)");
    await serverSection(alice, home.url).getByText("(0p)").waitFor();
    expect(await peerRow(serverSection(alice, home.url), alice).count()).toBe(0);
  });

  it("finds a word among 50,000 stored messages with highlighted snippets, and markup stays text", async () => {
    const startTime = Date.now() - (STORED + 10) * 60_000;
    await alice.restart(async (dataDir) => {
      await seedIndexedMessages(dataDir, { from: DANA, to: alice.peerId, count: STORED, startTime }, (i) =>
        i === STORED - 1 ? HOSTILE : i % 5000 === 0 ? `the ${WORD} came through at noon` : `ordinary message number ${i}`,
      );
    });
    await alice.sidebar().locator(`section[aria-label="recent"] li[data-peer="${DANA.peerId}"] button`).first().click({ timeout: 60_000 });
    await alice.page.getByRole("button", { name: "Search messages", exact: true }).click();
    const panel = alice.page.getByRole("dialog", { name: "Search all messages" });
    await panel.getByLabel("Search all messages...").fill(WORD);
    const hits = panel.locator(".search-hit");
    await expect.poll(() => hits.count(), { timeout: 30_000 }).toBe(11);
    expect(await panel.locator(".search-snippet mark").first().innerText()).toBe(WORD);
    expect(await hits.first().innerText()).toContain("Dana");
    const hostile = hits.filter({ hasText: "ahoy" });
    expect(await hostile.locator("img").count()).toBe(0);
    await shootBothThemes(alice.page, panel, join(SCREENSHOT_DIR, "global-search.png"));

    await hostile.click();
    expect(await panel.count()).toBe(0);
    const row = alice.page.locator("article[id^=msg-]").filter({ hasText: "ahoy" });
    expect(await row.innerText()).toContain('<img src=x onerror="window.pwned=1">');
    expect(await row.locator("img").count()).toBe(0);
    expect(await alice.page.evaluate(() => (window as unknown as { pwned?: number }).pwned)).toBeUndefined();
  }, 600_000); // storing 50,000 messages, then loading them into the page
});
