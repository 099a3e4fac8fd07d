import { afterAll, afterEach, beforeAll, describe, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { openConversation } from "./support/file-cards";
import { say } from "./support/chat";
import { screenshotDir } from "./support/screenshots";
import { startSignalNetwork, type SignalNetwork } from "./support/signal-network";
import { waitFor } from "./support/wait-for";

let network: SignalNetwork;
let browser: TestBrowser;
let alice: AppUser;
let bob: AppUser;
let carol: AppUser;

const SCREENSHOT_DIR = screenshotDir("federation");

const listed = (user: AppUser, peer: AppUser) => user.sidebar().locator(`.server-section li[data-peer="${peer.peerId}"]`);

beforeAll(async () => {
  // A dead node is noticed within 2 s plus a refresh.
  network = await startSignalNetwork(3, ["--node-ttl", "2"]);
  browser = await launchTestBrowser();
  // Each user starts on a node of their own; only the URL matters to the app.
  const [first, second, third] = network.nodes.map((node) => ({ url: node.url, port: 0, stop: async () => {}, restart: async () => {} }));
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
});

describe("three signaling nodes sharing Redis", () => {
  it("people on different nodes see each other and chat", async () => {
    for (const [user, peers] of [
      [alice, [bob, carol]],
      [bob, [alice, carol]],
      [carol, [alice, bob]],
    ] as const) {
      for (const peer of peers) await listed(user, peer).waitFor({ timeout: 60_000 });
    }
    await openConversation(alice, bob);
    await openConversation(bob, alice);
    await say(alice, bob, "hello across nodes");
    await say(bob, alice, "hello back from the second node");
  }, 180_000);

  it("when Bob's node dies the others count one node less and keep chatting through theirs", async () => {
    network.kill(network.nodes[1]!);
    for (const node of [network.nodes[0]!, network.nodes[2]!]) {
      const health = node.url.replace("ws:", "http:") + "/health";
      await waitFor("the dead node to drop out", async () => ((await (await fetch(health)).json()) as { nodes: number }).nodes, (nodes) => nodes === 2, 60_000);
    }
    await openConversation(alice, carol);
    await openConversation(carol, alice);
    await say(alice, carol, "bob's node is gone, we are not");
    await say(carol, alice, "still here on the third node");
  }, 180_000);
});
