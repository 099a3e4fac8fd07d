import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStdioHost, type StdioHost } from "../src/bridge/stdio-host";
import { setUpIdentity } from "../src/bridge/test-host";
import { conversation } from "../src/engine/history-sync/test-messages";
import type { ChatMessage } from "../src/network/protocol/chat-message";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import type { ReceivedPage } from "./support/history-page";
import { bundleHistoryPage, openHistoryUser, writeHistory, type HistoryUser } from "./support/history-users";
import { serveHarness, type HarnessServer } from "./support/network-page";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { waitFor } from "./support/wait-for";

// Chromium's data channels refuse larger messages; the receivers refuse longer lists.
const CHANNEL_BYTES = 262_144;
const LIMITS: Record<string, number> = { "sync-request": 5000, "sync-response": 2000, "cr-sync-response": 10_000 };
const HINT = " (data channels only open on loopback inside a network namespace with the fake-media flags)";
const T0 = 1_700_000_000_000;

let browser: TestBrowser;
let server: SignalServer;
let pages: HarnessServer;
const hosts: StdioHost[] = [];
const users: HistoryUser[] = [];

beforeAll(async () => {
  pages = await serveHarness(await bundleHistoryPage());
  server = await startSignalServer();
  browser = await launchTestBrowser();
});

afterAll(async () => {
  for (const user of users) await user.close().catch(() => undefined);
  for (const host of hosts) await host.close();
  await browser?.close();
  await server?.stop();
  await pages?.close();
});

function newHost(): StdioHost {
  const host = startStdioHost();
  hosts.push(host);
  return host;
}

async function open(host: StdioHost): Promise<HistoryUser> {
  const user = await openHistoryUser(browser.browser, pages.origin, server.url, host);
  users.push(user);
  return user;
}

const rows = async (host: StdioHost) => (await host.transport.call("db_get_all_messages", {})) as ChatMessage[];
const receivedBy = (user: HistoryUser, type: string): Promise<ReceivedPage[]> =>
  user.page.evaluate((t) => window.historyPage.received(t), type);

/** Every history message within the data channel's size and the receiver's list limit. */
function expectWithinLimits(received: ReceivedPage[]): void {
  for (const page of received) {
    expect(page.bytes).toBeLessThanOrEqual(CHANNEL_BYTES);
    expect(page.items).toBeLessThanOrEqual(LIMITS[page.type] ?? Infinity);
  }
}

describe("history synchronisation between real hosts over real data channels", () => {
  it("brings a peer that was away 3,000 missed messages, in pages", { timeout: 240_000 }, async () => {
    const aliceHost = newHost();
    const bobHost = newHost();
    const alice = await setUpIdentity(aliceHost.transport, "alice-history", "alice-history-password");
    const bob = await setUpIdentity(bobHost.transport, "bob-history", "bob-history-password");
    const said = [...conversation(alice, bob, 1500, T0), ...conversation(bob, alice, 1500, T0 + 10_000)];
    await writeHistory(aliceHost, said.slice(0, 20));
    await writeHistory(bobHost, said);

    const away = await open(aliceHost);
    const present = await open(bobHost);
    const caughtUp = await waitFor(
      "alice to hold the whole conversation",
      () => away.page.evaluate(([a, b]) => window.historyPage.conversationIds(a, b), [alice, bob] as const),
      (ids) => ids.length === said.length,
      90_000,
      HINT,
    );
    expect(caughtUp).toEqual(said.map((m) => m.id).sort());
    await waitFor("alice's database to hold it too", () => rows(aliceHost), (stored) => stored.length === said.length, 60_000);

    const answers = await receivedBy(away, "sync-response");
    expect(answers.filter((page) => page.more).length).toBeGreaterThanOrEqual(2);
    expect(answers.reduce((sum, page) => sum + page.items, 0)).toBe(said.length - 20);
    expectWithinLimits([...answers, ...(await receivedBy(present, "sync-request"))]);
    expect(away.logs.filter((line) => line.includes("page error"))).toEqual([]);
  });

  it("makes two devices of one identity hold the same rows, later edits and deletions included", { timeout: 360_000 }, async () => {
    const firstHost = newHost();
    const secondHost = newHost();
    const self = await setUpIdentity(firstHost.transport, "carol-history", "carol-history-password");
    expect(await setUpIdentity(secondHost.transport, "carol-history", "carol-history-password")).toBe(self);
    const peer = "d4".repeat(32);
    const history = [...conversation(self, peer, 2500, T0), ...conversation(peer, self, 2500, T0 + 10_000)];
    const elsewhere = conversation(peer, self, 20, T0 + 20_000);
    await writeHistory(firstHost, history);
    await writeHistory(secondHost, elsewhere);

    const first = await open(firstHost);
    const second = await open(secondHost);
    const converged = async (what: string): Promise<ChatMessage[]> => {
      const both = await waitFor(
        what,
        async () => [await rows(firstHost), await rows(secondHost)] as const,
        ([a, b]) => JSON.stringify(a) === JSON.stringify(b),
        120_000,
        HINT,
      );
      return both[0];
    };
    const total = history.length + elsewhere.length;
    await waitFor("the last page of the first replication", () => receivedBy(second, "cr-sync-response"), (got) => got.some((page) => !page.more), 240_000, HINT);
    expect((await converged("the first replication")).length).toBe(total);
    expectWithinLimits([...(await receivedBy(first, "cr-sync-response")), ...(await receivedBy(second, "cr-sync-response"))]);
    expect((await receivedBy(second, "cr-sync-response")).filter((page) => page.more).length).toBeGreaterThanOrEqual(2);

    // Later changes on one device reach the other after its nudge.
    await firstHost.transport.call("db_edit_message", { id: history[0]!.id, newBody: "beef", encrypted: true, editedAt: 1 });
    await firstHost.transport.call("db_delete_single_message", { id: history[1]!.id });
    await first.page.evaluate(() => window.historyPage.pushToOwnDevices());
    const afterChanges = await converged("the edit and the deletion");
    expect(afterChanges.find((m) => m.id === history[0]!.id)?.body).toBe("beef");
    expect(afterChanges.some((m) => m.id === history[1]!.id)).toBe(false);

    // A deletion made while away wins over an edit made meanwhile on the other device.
    await second.close();
    await secondHost.transport.call("db_delete_single_message", { id: history[2]!.id });
    await firstHost.transport.call("db_edit_message", { id: history[2]!.id, newBody: "feed", encrypted: true, editedAt: 2 });
    await open(secondHost);
    const afterReturn = await converged("the deletion made while away");
    expect(afterReturn.some((m) => m.id === history[2]!.id)).toBe(false);
    expect(afterReturn.length).toBe(history.length + elsewhere.length - 2);
  });
});
