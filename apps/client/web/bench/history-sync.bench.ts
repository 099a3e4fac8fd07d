import { it } from "vitest";
import { startStdioHost, type StdioHost } from "../src/bridge/stdio-host";
import { setUpIdentity } from "../src/bridge/test-host";
import { conversation } from "../src/engine/history-sync/test-messages";
import { launchTestBrowser, type TestBrowser } from "../e2e/support/app-host";
import { bundleHistoryPage, openHistoryUser, writeHistory, type HistoryUser } from "../e2e/support/history-users";
import { serveHarness } from "../e2e/support/network-page";
import { startSignalServer } from "../e2e/support/signal-server";
import { waitFor } from "../e2e/support/wait-for";
import { firstReplication, machineLoad } from "./app-replication";

// Catch-up and first replication between two real hosts over a real data channel. Catch-up runs in a page
// of the history feature alone, which reaches its host through a function the test exposes; replication in
// the real app, whose pages reach their hosts over the app's own bridge. Needs the loopback-only namespace
// of the end-to-end tests (data channels open only there): unshare --net, then ip link set lo up.
const CATCH_UP_SIZES = [10_000, 50_000];
const REPLICATED = 50_000;
const LONG_WAIT_MS = 1_800_000;
const T0 = 1_700_000_000_000;

const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`;

async function linked(user: HistoryUser, peerId: string): Promise<number> {
  await waitFor("the data channel", () => user.page.evaluate(() => window.historyPage.connectedPeers()), (ids) => ids.includes(peerId), 60_000);
  return performance.now();
}

it("prints catch-up and first device replication figures", async () => {
  const pages = await serveHarness(await bundleHistoryPage());
  const server = await startSignalServer();
  const browser: TestBrowser = await launchTestBrowser();
  const hosts: StdioHost[] = [];
  const users: HistoryUser[] = [];
  const host = () => (hosts[hosts.length] = startStdioHost());
  const open = async (on: StdioHost) => (users[users.length] = await openHistoryUser(browser.browser, pages.origin, server.url, on));
  try {
    for (const [round, size] of CATCH_UP_SIZES.entries()) {
      const [awayHost, presentHost] = [host(), host()];
      const away = await setUpIdentity(awayHost.transport, `away-${round}`, "away-password-1");
      const present = await setUpIdentity(presentHost.transport, `present-${round}`, "present-password-1");
      await writeHistory(presentHost, [...conversation(present, away, size / 2, T0), ...conversation(away, present, size / 2, T0 + size)]);
      const user = await open(awayHost);
      await open(presentHost);
      const start = await linked(user, present);
      await waitFor(
        `${size} messages caught up`,
        () => user.page.evaluate(([a, b]) => window.historyPage.conversationLength(a, b), [away, present] as const),
        (n) => n === size,
        LONG_WAIT_MS,
      );
      const inMemory = performance.now() - start;
      await user.page.evaluate(() => window.historyPage.settled());
      const stored = performance.now() - start;
      const answers = await user.page.evaluate(() => window.historyPage.received("sync-response"));
      console.log(
        `catch-up of ${size} messages: ${seconds(inMemory)} (${((size * 1000) / inMemory).toFixed(0)} messages/s) in ${answers.length} pages; ` +
          `all stored after ${seconds(stored)} (${((size * 1000) / stored).toFixed(0)} messages/s); ${machineLoad()}`,
      );
    }

    console.log(await firstReplication(browser, server, REPLICATED));
  } finally {
    for (const user of users) await user.close().catch(() => undefined);
    for (const each of hosts) await each.close();
    await browser.close();
    await server.stop();
    await pages.close();
  }
});
