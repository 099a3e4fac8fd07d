import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { openConversation } from "./support/file-cards";
import { say } from "./support/chat";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { startSignalNetwork, type SignalNetwork } from "./support/signal-network";
import { startTlsProxy, type TlsProxy } from "./support/tls-proxy";
import { waitFor } from "./support/wait-for";

let proxies: TlsProxy[] = [];
let network: SignalNetwork;
let browser: TestBrowser;
let alice: AppUser;
let bob: AppUser;
let carol: AppUser;

const SCREENSHOT_DIR = screenshotDir("federation");

const section = (user: AppUser, url: string) => user.sidebar().locator(`section[data-server="${url}"]`);
const listedOn = (user: AppUser, url: string, peer: AppUser) => section(user, url).locator(`li[data-peer="${peer.peerId}"]`);
const nodeCount = async (url: string) => ((await (await fetch(url.replace("ws:", "http:") + "/health")).json()) as { nodes: number }).nodes;

beforeAll(async () => {
  // Every node is reached over wss:// as the app reaches any server it learns of: a TLS proxy on the
  // node's own address is its public address, the one it announces in the map.
  proxies = await Promise.all([2, 3, 4].map((n) => startTlsProxy(`127.0.0.${n}`)));
  // A dead node is noticed within 2 s plus a refresh.
  network = await startSignalNetwork(3, ["--node-ttl", "2"], proxies.map((proxy) => proxy.url));
  network.nodes.forEach((node, n) => {
    const { hostname, port } = new URL(node.url);
    proxies[n]!.forwardTo(Number(port), hostname);
  });
  browser = await launchTestBrowser(["--ignore-certificate-errors"]);
  // Each user starts on a node of their own; only the URL matters to the app.
  const [first, second, third] = proxies.map((proxy) => ({ url: proxy.url, port: 0, stop: async () => {}, restart: async () => {} }));
  alice = await openAppUser(browser, first!, "alice");
  bob = await openAppUser(browser, second!, "bob");
  carol = await openAppUser(browser, third!, "carol");
}, 240_000);

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob, carol], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob, carol]) await user?.close().catch(() => undefined);
  await browser?.close();
  await network?.stop();
  for (const proxy of proxies) await proxy.close();
});

describe("three signaling nodes sharing Redis", () => {
  it("people on different nodes see each other under their nodes and chat", async () => {
    const users = [alice, bob, carol];
    for (const user of users) {
      for (const [n, peer] of users.entries()) await listedOn(user, proxies[n]!.url, peer).waitFor({ timeout: 60_000 });
    }
    await openConversation(alice, bob);
    await openConversation(bob, alice);
    await say(alice, bob, "hello across nodes");
    await say(bob, alice, "hello back from the second node");
  }, 180_000);

  it("when Bob's node dies the others count one node less and keep chatting through theirs", async () => {
    network.kill(network.nodes[1]!);
    await proxies[1]!.close(); // the node's machine is gone, its public address with it
    for (const node of [network.nodes[0]!, network.nodes[2]!]) {
      await waitFor("the dead node to drop out", () => nodeCount(node.url), (nodes) => nodes === 2, 60_000);
    }
    await openConversation(alice, carol);
    await openConversation(carol, alice);
    await say(alice, carol, "bob's node is gone, we are not");
    await say(carol, alice, "still here on the third node");
  }, 180_000);

  it("Bob's app moves him to a node that lives, where the others find him and his chats go on", async () => {
    const dead = proxies[1]!.url;
    const live = [proxies[0]!.url, proxies[2]!.url];
    // His app walks the servers it learnt from the map until one answers; it shows him on that one.
    const landed = await waitFor(
      "Bob to show himself on a live node",
      async () => {
        for (const url of live) if ((await listedOn(bob, url, bob).count()) > 0) return url;
        return null;
      },
      (url) => url !== null,
      90_000,
    );
    const home = section(bob, landed!);
    await home.locator(".dot.server-in-use").waitFor();
    await expect.poll(() => listedOn(bob, landed!, bob).innerText()).toContain("(you)");
    await expect.poll(() => section(bob, dead).locator("li").count(), { timeout: 30_000 }).toBe(0);
    expect(await section(bob, dead).locator(".dot.server-in-use").count()).toBe(0);
    for (const [user, url] of [
      [alice, proxies[0]!.url],
      [carol, proxies[2]!.url],
    ] as const) {
      await listedOn(user, landed!, bob).waitFor({ timeout: 60_000 });
      await listedOn(bob, url, user).waitFor({ timeout: 60_000 });
    }

    await home.locator(".server-row").click();
    await bob.page.locator(".node-info").getByText("Connected", { exact: true }).waitFor();
    await shootBothThemes(bob.page, bob.page.locator(".main-layout"), join(SCREENSHOT_DIR, "moved-node.png"));

    for (const peer of [alice, carol]) {
      await openConversation(bob, peer);
      await openConversation(peer, bob);
      await say(bob, peer, `back on a node that lives, ${peer.username}`);
      await say(peer, bob, `welcome back, bob, from ${peer.username}`);
    }
    await shootBothThemes(bob.page, bob.page.locator(".main-layout"), join(SCREENSHOT_DIR, "moved-node-chat.png"));
  }, 240_000);
});
