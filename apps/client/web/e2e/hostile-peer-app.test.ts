import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startStdioHost } from "../src/bridge/stdio-host";
import type { ChatMessage } from "../src/network/protocol/chat-message";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { composer, messageRow, say } from "./support/chat";
import { conversation, openConversation } from "./support/file-cards";
import type { HostilePeer } from "./support/hostile-peer-page";
import { hostileTraffic } from "./support/hostile-traffic";
import { bundlePageScript, openNetworkUser, serveHarness, type HarnessServer, type NetworkUser } from "./support/network-page";
import { screenshotDir } from "./support/screenshots";
import { seedMessages } from "./support/seed-messages";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { waitFor } from "./support/wait-for";

let browser: TestBrowser;
let server: SignalServer;
let alice: AppUser | undefined;
let bob: AppUser | undefined;
let hostilePage: HarnessServer | undefined;
let mallory: NetworkUser | undefined;

const SCREENSHOT_DIR = screenshotDir("hostile-peer");
const HOSTILE_ENTRY = join(dirname(fileURLToPath(import.meta.url)), "support", "hostile-peer-page.ts");
const DAY_MS = 24 * 60 * 60 * 1000;

/** Every stored message of a stopped user, read by a host of its own. */
async function storedMessages(dataDir: string): Promise<ChatMessage[]> {
  const host = startStdioHost({ dataDir });
  try {
    return (await host.transport.call("db_get_all_messages", {})) as ChatMessage[];
  } finally {
    await host.close();
  }
}

async function storedCrashReports(dataDir: string): Promise<unknown[]> {
  const host = startStdioHost({ dataDir });
  try {
    return (await host.transport.call("db_get_crash_reports", {})) as unknown[];
  } finally {
    await host.close();
  }
}

/** The counters as the page keeps them, written out first as when the page goes away. */
async function counters(user: AppUser): Promise<Map<string, number>> {
  const text = await user.page.evaluate(() => {
    window.dispatchEvent(new Event("pagehide"));
    return localStorage.getItem("quorvale:metrics");
  });
  return new Map(JSON.parse(text ?? "[]") as [string, number][]);
}

const delta = (after: Map<string, number>, before: Map<string, number>, name: string) => (after.get(name) ?? 0) - (before.get(name) ?? 0);

/** Everything but the delivery level, which the user's own reading may raise. */
const content = (message: ChatMessage): Partial<ChatMessage> => ({ ...message, deliveryStatus: undefined });

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
  alice = await openAppUser(browser, server, "alice");
  bob = await openAppUser(browser, server, "bob");
  hostilePage = await serveHarness(await bundlePageScript(HOSTILE_ENTRY));
});

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") {
    await explainFailure([alice, bob], SCREENSHOT_DIR);
    if (mallory) console.log(`--- mallory:\n${mallory.logs.slice(-20).join("\n")}`);
  }
});

afterAll(async () => {
  await mallory?.close().catch(() => undefined);
  for (const user of [alice, bob]) await user?.close().catch(() => undefined);
  await hostilePage?.close();
  await browser?.close();
  await server?.stop();
});

describe("a hostile peer", () => {
  it(
    "sends malformed, oversized, forged, out-of-order and flooding traffic of every type; the user keeps chatting, refuses it with its logs and counts, and loses no stored message",
    { timeout: 600_000 },
    async () => {
      const [a, b] = [alice!, bob!];
      // Earlier messages from bob, which the hostile peer will try to rewrite, delete and replace.
      let before: ChatMessage[] = [];
      await a.restart(async (dataDir) => {
        await seedMessages(dataDir, { from: { peerId: b.peerId, name: "bob" }, to: a.peerId, count: 3, startTime: Date.now() - DAY_MS, label: "earlier from bob" });
        before = await storedMessages(dataDir);
      });
      expect(before).toHaveLength(3);
      const pageErrors: string[] = [];
      a.page.on("pageerror", (error) => pageErrors.push(error.message));

      await openConversation(a, b);
      await openConversation(b, a);
      await say(b, a, "legit before the storm");

      mallory = await openNetworkUser(browser.browser, hostilePage!.origin, server.url, { username: "mallory", password: "mallory-password" });
      const hostile = mallory;
      await waitFor(
        "mallory's link to alice",
        () => hostile.page.evaluate(() => (window as unknown as { harness: HostilePeer }).harness.connectedPeerIds()),
        (ids) => ids.includes(a.peerId),
        60_000,
      );

      const batches = hostileTraffic({
        hostile: hostile.peerId,
        user: a.peerId,
        friend: b.peerId,
        friendMessageIds: before.map((m) => m.id),
      });
      const countersBefore = await counters(a);
      const logsBefore = a.logs.length;

      // The storm, while alice and bob keep talking.
      const texts = batches.flatMap((batch) => batch.texts);
      const storm = hostile.page.evaluate(
        ([peer, all]) => (window as unknown as { harness: HostilePeer }).harness.send(peer, all),
        [a.peerId, texts] as const,
      );
      await say(a, b, "legit during the storm, from alice");
      await say(b, a, "legit during the storm, from bob");
      expect(await storm).toBe(0);

      await say(a, b, "legit after the storm");

      // Then at the messages just said: mallory tries to rewrite and delete them for their authors.
      const legit: [string, string, string][] = [
        ["legit before the storm", b.peerId, a.peerId],
        ["legit during the storm, from alice", a.peerId, b.peerId],
        ["legit during the storm, from bob", b.peerId, a.peerId],
        ["legit after the storm", a.peerId, b.peerId],
      ];
      const shown: [string, string, string][] = [];
      for (const [text, from, to] of legit) {
        const id = (await messageRow(a, text).getAttribute("id"))?.replace(/^msg-/, "") ?? "";
        shown.push([id, from, to]);
      }
      const legitIds = shown.map(([id]) => id);
      const aftermath = [
        ...legitIds.map((id) => JSON.stringify({ type: "message-edit", messageId: id, newBody: "rewritten by mallory", encrypted: false })),
        JSON.stringify({ type: "message-deleted", messageIds: legitIds }),
        // A last valid word: once alice has taken it, she has taken everything before it.
        JSON.stringify({ type: "contact-request", displayName: "mallory", v: 1 }),
      ];
      await hostile.page.evaluate(([peer, all]) => (window as unknown as { harness: HostilePeer }).harness.send(peer, all), [a.peerId, aftermath] as const);
      const p8 = `${hostile.peerId.slice(0, 8)}...`;
      await waitFor("alice taking mallory's last message", async () => a.logs.some((line) => line.includes(`received contact request from ${p8}`)), Boolean, 120_000);
      await a.page.evaluate(() => window.quorvaleAutomation!.settled());

      // Logs: each refusal as often as it was provoked, and nothing thrown.
      const logs = a.logs.slice(logsBefore);
      const expectedLines = new Map<string, number>();
      for (const batch of batches) {
        if (!batch.counted) continue;
        const line = batch.counted.includes(p8) ? `[webrtc] ${batch.counted}` : `[webrtc] ${batch.counted} ${p8}`;
        expectedLines.set(line, (expectedLines.get(line) ?? 0) + batch.texts.length);
      }
      for (const [line, count] of expectedLines) {
        expect(logs.filter((l) => l.startsWith(line)).length, line).toBe(count);
      }
      for (const batch of batches) {
        if (batch.uncounted) expect(logs.some((l) => l.includes(batch.uncounted!)), batch.uncounted).toBe(true);
      }
      expect(logs.filter((l) => l.includes("unhandled error in message handler"))).toEqual([]);
      expect(pageErrors).toEqual([]);

      // Counters: one rejection per refused message, and the flood cut by the rate limits.
      const countersAfter = await counters(a);
      const refused = [...expectedLines.values()].reduce((sum, n) => sum + n, 0);
      expect(delta(countersAfter, countersBefore, "webrtc.rejected")).toBe(refused);
      const rateLimited = delta(countersAfter, countersBefore, "webrtc.rate_limited");
      expect(rateLimited).toBeGreaterThan(0);
      console.log(`hostile traffic: ${texts.length + aftermath.length} messages, ${refused} refused and counted, ${rateLimited} rate-limited`);

      // The view still shows every message as its author wrote it.
      for (let i = 1; i <= 3; i++) await messageRow(a, `earlier from bob ${i}`).waitFor();
      for (const [text] of legit) await messageRow(a, text).waitFor();
      expect(await conversation(a).getByText("rewritten by mallory").count()).toBe(0);
      expect(await composer(a, b).isEnabled()).toBe(true);

      // The database: what it held before, untouched, plus the four legitimate messages (stored sealed,
      // so known by the ids the view shows them under), unedited, and nothing else.
      await a.stop();
      const after = await storedMessages(a.host.dataDir);
      const added = after.filter((m) => !before.some((old) => old.id === m.id));
      expect(after.filter((m) => before.some((old) => old.id === m.id)).map(content)).toEqual(before.map(content));
      expect(added.map((m) => [m.id, m.senderPeerId, m.recipientPeerId])).toEqual(shown);
      expect(added.filter((m) => m.edited)).toEqual([]);
      expect(await storedCrashReports(a.host.dataDir)).toEqual([]);
      await a.start();
    },
  );
});
