import { readdirSync, readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { it } from "vitest";
import { startStdioHost, type StdioHost } from "../src/bridge/stdio-host";
import { setUpIdentity } from "../src/bridge/test-host";
import { conversation } from "../src/engine/history-sync/test-messages";
import { launchTestBrowser, type TestBrowser } from "../e2e/support/app-host";
import { bundleHistoryPage, openHistoryUser, writeHistory, type HistoryUser } from "../e2e/support/history-users";
import { serveHarness } from "../e2e/support/network-page";
import { startSignalServer } from "../e2e/support/signal-server";
import { waitFor } from "../e2e/support/wait-for";

// Catch-up and first replication between two real hosts over a real data channel. Needs the loopback-only
// namespace of the end-to-end tests (data channels open only there): unshare --net, then ip link set lo up.
const CATCH_UP_SIZES = [10_000, 50_000];
const REPLICATED = 50_000;
const LONG_WAIT_MS = 1_800_000;
const T0 = 1_700_000_000_000;

const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`;
const mib = (bytes: number) => `${(bytes / 1048576).toFixed(0)} MiB`;
// Other work on the machine slows every figure; each line says how busy it was.
const load = () => `load average ${loadavg().map((n) => n.toFixed(2)).join(" ")}`;

/** The host process's peak resident memory, found by the data directory it was started on. */
function hostPeakBytes(host: StdioHost): number | null {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`QUORVALE_DATA_DIR=${host.dataDir}`)) continue;
      const peak = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "latin1"));
      if (peak) return Number(peak[1]) * 1024;
    } catch {
      // a process that ended or is not ours
    }
  }
  return null;
}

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
          `all stored after ${seconds(stored)} (${((size * 1000) / stored).toFixed(0)} messages/s); ${load()}`,
      );
    }

    const [sourceHost, newHost] = [host(), host()];
    const self = await setUpIdentity(sourceHost.transport, "replicated", "replicated-password-1");
    await setUpIdentity(newHost.transport, "replicated", "replicated-password-1");
    const peer = "d4".repeat(32);
    await writeHistory(sourceHost, [...conversation(self, peer, REPLICATED / 2, T0), ...conversation(peer, self, REPLICATED / 2, T0 + REPLICATED)]);
    const source = await open(sourceHost);
    const device = await open(newHost);
    const start = await linked(device, self);
    const received = await waitFor(
      "the last page of the first replication",
      () => device.page.evaluate(() => window.historyPage.received("cr-sync-response")),
      (got) => got.some((page) => !page.more),
      LONG_WAIT_MS,
    );
    await waitFor("the replicated messages in the store", () => device.page.evaluate(([a, b]) => window.historyPage.conversationLength(a, b), [self, peer] as const), (n) => n === REPLICATED, LONG_WAIT_MS);
    const elapsed = performance.now() - start;
    const changes = received.reduce((sum, page) => sum + page.items, 0);
    const peaks = [hostPeakBytes(sourceHost), hostPeakBytes(newHost)].map((bytes) => (bytes === null ? "n/a" : mib(bytes)));
    const heaps = await Promise.all([source, device].map((user) => user.page.evaluate(() => window.historyPage.peakHeapBytes())));
    console.log(
      `first replication of ${REPLICATED} messages: ${seconds(elapsed)}, ${changes} changes in ${received.length} pages ` +
        `(${((changes * 1000) / elapsed).toFixed(0)} changes/s); peak memory: hosts ${peaks.join(" (sending), ")} (receiving), ` +
        `page heaps ${mib(heaps[0]!)} (sending), ${mib(heaps[1]!)} (receiving); ${load()}`,
    );
  } finally {
    for (const user of users) await user.close().catch(() => undefined);
    for (const each of hosts) await each.close();
    await browser.close();
    await server.stop();
    await pages.close();
  }
});
