import { afterAll, afterEach, beforeAll, describe, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { openConversation } from "./support/file-cards";
import { say } from "./support/chat";
import { screenshotDir } from "./support/screenshots";
import { startSignalNetwork, type SignalNetwork } from "./support/signal-network";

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

  it("when Bob's node dies he moves to another node and messages reach him again", async () => {
    network.kill(network.nodes[1]!);
    // His app walks its known servers, learnt from the map, to a live node.
    await say(alice, bob, "still there after the crash?", 120_000);
    await say(bob, alice, "yes, on another node now", 120_000);
  }, 300_000);
});
