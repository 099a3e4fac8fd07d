import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { bundleHarness, openNetworkUser, serveHarness, type HarnessServer, type NetworkUser } from "./support/network-page";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { sleep, waitFor as poll } from "./support/wait-for";

type LinkState = Awaited<ReturnType<Window["harness"]["state"]>>;

const state = (user: NetworkUser): Promise<LinkState> => user.page.evaluate(() => window.harness.state());
const received = (user: NetworkUser, from: string): Promise<string[]> =>
  user.page.evaluate((peerId) => window.harness.received(peerId), from);
const offersSent = (user: NetworkUser, to: string): Promise<number> =>
  user.page.evaluate((peerId) => window.harness.offersSentTo(peerId), to);

// Most waits here hang on data channels, so a timeout also says where channels can open at all.
const CHANNEL_HINT = " (data channels only open on loopback inside a network namespace with the fake-media flags)";
const waitFor = <T>(what: string, read: () => Promise<T>, check: (value: T) => boolean, timeoutMs?: number) =>
  poll(what, read, check, timeoutMs, CHANNEL_HINT);

const linkOpen = (user: NetworkUser, other: string) =>
  waitFor(`an open link from ${user.peerId.slice(0, 8)}`, () => state(user), (s) => s.connectedPeerIds.includes(other));

let browser: TestBrowser;
let server: SignalServer;
let harness: HarnessServer;

beforeAll(async () => {
  harness = await serveHarness(await bundleHarness());
  server = await startSignalServer();
  browser = await launchTestBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  await harness?.close();
});

describe("two users on one signaling server", () => {
  let alice: NetworkUser;
  let bob: NetworkUser;
  let greater: NetworkUser;
  let smaller: NetworkUser;

  beforeAll(async () => {
    alice = await openNetworkUser(browser.browser, harness.origin, server.url, { username: "alice-net", password: "alice-password-1" });
    bob = await openNetworkUser(browser.browser, harness.origin, server.url, { username: "bob-net", password: "bob-password-1" });
    [greater, smaller] = alice.peerId > bob.peerId ? [alice, bob] : [bob, alice];
  });

  afterAll(async () => {
    await alice?.close();
    await bob?.close().catch(() => undefined);
  });

  it("see each other, the greater id offers, and the key exchange is the first message on each side", async () => {
    await waitFor("alice to list bob", () => state(alice), (s) => s.peers.includes(bob.peerId));
    await waitFor("bob to list alice", () => state(bob), (s) => s.peers.includes(alice.peerId));
    await linkOpen(alice, bob.peerId);
    await linkOpen(bob, alice.peerId);

    expect(await offersSent(greater, smaller.peerId)).toBeGreaterThanOrEqual(1);
    expect(await offersSent(smaller, greater.peerId)).toBe(0);

    for (const [receiver, sender] of [[alice, bob], [bob, alice]] as const) {
      const types = await waitFor("the open sequence's messages", () => received(receiver, sender.peerId), (t) => t.length >= 2);
      expect(types[0]).toBe("key-exchange");
      expect(types).toContain("known-servers");
    }
  });

  it("reconnect both to a restarted server while the peer link stays open", async () => {
    const offersBefore = await offersSent(greater, smaller.peerId);
    await server.stop();
    await waitFor("both to notice the outage", async () => [await state(alice), await state(bob)], (s) => s.every((x) => !x.connected));
    await server.restart();
    await waitFor("both to reconnect", async () => [await state(alice), await state(bob)], (s) => s.every((x) => x.connected), 60_000);
    await waitFor("the peer list after reconnecting", () => state(alice), (s) => s.peers.includes(bob.peerId));

    expect((await state(alice)).connectedPeerIds).toEqual([bob.peerId]);
    expect((await state(bob)).connectedPeerIds).toEqual([alice.peerId]);
    expect(await offersSent(greater, smaller.peerId)).toBe(offersBefore);

    const sent = await alice.page.evaluate((to) => window.harness.send(to, { type: "typing", isTyping: true, v: 1 }), bob.peerId);
    expect(sent).toBe(true);
    await waitFor("the message over the surviving link", () => received(bob, alice.peerId), (t) => t.includes("typing"));
  });

  it("close the link without a retry when a peer leaves", async () => {
    const offersBefore = await offersSent(alice, bob.peerId);
    await bob.close();
    const after = await waitFor(
      "alice to drop bob",
      () => state(alice),
      (s) => !s.peers.includes(bob.peerId) && s.links === 0 && s.reconnectingPeerIds.length === 0,
    );
    expect(after.connectedPeerIds).toEqual([]);
    await sleep(2500); // longer than the first retry's longest delay
    expect(await offersSent(alice, bob.peerId)).toBe(offersBefore);
    expect((await state(alice)).links).toBe(0);
  });
});

describe("two devices of one identity", () => {
  it("end with one open link between them although both offer", async () => {
    const credentials = { username: "carol-net", password: "carol-password-1" };
    const first = await openNetworkUser(browser.browser, harness.origin, server.url, credentials);
    const second = await openNetworkUser(browser.browser, harness.origin, server.url, credentials);
    try {
      expect(second.peerId).toBe(first.peerId);
      const self = first.peerId;
      await linkOpen(first, self);
      await linkOpen(second, self);
      for (const device of [first, second]) {
        expect((await state(device)).links).toBe(1);
        const types = await waitFor("the other device's messages", () => received(device, self), (t) => t.length >= 2);
        expect(types[0]).toBe("key-exchange");
      }
      // Both devices offered; the crossing was settled on one connection.
      expect(await offersSent(first, self)).toBeGreaterThanOrEqual(1);
      expect(await offersSent(second, self)).toBeGreaterThanOrEqual(1);
    } finally {
      await first.close();
      await second.close();
    }
  });
});

describe("switching server", () => {
  it("closes the old links without retrying and meets the peer again on the new server", async () => {
    const other = await startSignalServer();
    const dave = await openNetworkUser(browser.browser, harness.origin, server.url, { username: "dave-net", password: "dave-password-1" });
    const erin = await openNetworkUser(browser.browser, harness.origin, server.url, { username: "erin-net", password: "erin-password-1" });
    try {
      await linkOpen(dave, erin.peerId);
      await linkOpen(erin, dave.peerId);
      const [greater, smaller] = dave.peerId > erin.peerId ? [dave, erin] : [erin, dave];

      await dave.page.evaluate((url) => window.harness.switchNode(url), other.url);
      const moved = await waitFor("dave on the new server", () => state(dave), (s) => s.connected && s.serverUrl === other.url);
      expect(moved.hopping).toBe(false);
      expect(moved.links).toBe(0);
      await waitFor("erin to drop dave", () => state(erin), (s) => s.links === 0 && s.reconnectingPeerIds.length === 0);
      const offersBefore = await offersSent(greater, smaller.peerId);
      await sleep(2500);
      expect((await state(dave)).reconnectingPeerIds).toEqual([]);
      expect(await offersSent(greater, smaller.peerId)).toBe(offersBefore);

      await erin.page.evaluate((url) => window.harness.switchNode(url), other.url);
      await linkOpen(dave, erin.peerId);
      await linkOpen(erin, dave.peerId);
      expect(await offersSent(greater, smaller.peerId)).toBeGreaterThan(offersBefore);
    } finally {
      await dave.close();
      await erin.close();
      await other.stop();
    }
  });
});
