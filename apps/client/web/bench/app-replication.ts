import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { startStdioHost } from "../src/bridge/stdio-host";
import { conversation } from "../src/engine/history-sync/test-messages";
import type { TestBrowser } from "../e2e/support/app-host";
import { openAppUser, type AppUser } from "../e2e/support/app-user";
import { writeHistory } from "../e2e/support/history-users";
import type { SignalServer } from "../e2e/support/signal-server";
import { waitFor } from "../e2e/support/wait-for";

const LONG_WAIT_MS = 1_800_000;
const T0 = 1_700_000_000_000;
/** A correspondent who never comes online: the history is the user's own. */
const DORA = "d4".repeat(32);

interface PageFigures {
  peakHeapBytes: number;
  /** Replication pages received: how many and how many changes they carried. */
  pages: number;
  changes: number;
}

declare global {
  interface Window {
    replicationFigures?: PageFigures;
  }
}

/**
 * Runs before the app's scripts: samples the page's heap and counts the replication pages its data
 * channels receive, so the real app is measured with nothing added to it.
 */
function watchPage(): void {
  const figures = { peakHeapBytes: 0, pages: 0, changes: 0 };
  window.replicationFigures = figures;
  const sample = () => {
    const memory = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory;
    if (memory) figures.peakHeapBytes = Math.max(figures.peakHeapBytes, memory.usedJSHeapSize);
  };
  setInterval(sample, 250);
  const watch = (channel: RTCDataChannel) => {
    channel.addEventListener("message", (message) => {
      const text = String(message.data);
      if (!text.includes('"cr-sync-response"')) return;
      const changes = (JSON.parse(text) as { changes?: unknown[] }).changes;
      figures.pages += 1;
      figures.changes += changes?.length ?? 0;
    });
    return channel;
  };
  const Native = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Native {
    constructor(...args: ConstructorParameters<typeof RTCPeerConnection>) {
      super(...args);
      this.addEventListener("datachannel", (event) => watch(event.channel));
    }
    override createDataChannel(...args: Parameters<RTCPeerConnection["createDataChannel"]>): RTCDataChannel {
      return watch(super.createDataChannel(...args));
    }
  };
}

const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`;
const mib = (bytes: number) => `${(bytes / 1048576).toFixed(0)} MiB`;
/** Other work on the machine slows every figure; each figure line says how busy it was. */
export const machineLoad = () => `load average ${loadavg().map((n) => n.toFixed(2)).join(" ")}`;

function hostPeak(user: AppUser): string {
  const peak = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${user.host.pid}/status`, "latin1"));
  return peak ? mib(Number(peak[1]) * 1024) : "n/a";
}

/**
 * Leaves the home view for settings: the network map's globe, drawn in software on a machine without a
 * graphics processor, would otherwise take most of both pages' processor time.
 */
const leaveTheGlobe = (user: AppUser) => user.page.getByRole("button", { name: "Settings" }).click();

const heldMessages = (user: AppUser, self: string) =>
  user.page.evaluate(([a, b]) => window.quorvaleAutomation?.conversationLength(a, b) ?? 0, [self, DORA] as const);

/**
 * The first replication of `count` messages to a new device of the same identity, in the real app: two
 * hosts serving the app to two pages over their own bridges. Timed from the new device's main screen
 * until its page holds every message; gives the figure line.
 */
export async function firstReplication(browser: TestBrowser, server: SignalServer, count: number): Promise<string> {
  const users: AppUser[] = [];
  try {
    const source = await openAppUser(browser, server, "replicated", { initScript: watchPage });
    users.push(source);
    await source.stop();
    const seeding = startStdioHost({ dataDir: source.host.dataDir });
    await writeHistory(seeding, [...conversation(source.peerId, DORA, count / 2, T0), ...conversation(DORA, source.peerId, count / 2, T0 + count)]);
    await seeding.close();
    await source.start();
    await leaveTheGlobe(source);
    await waitFor("the history loaded", () => heldMessages(source, source.peerId), (n) => n === count, LONG_WAIT_MS);

    const device = await openAppUser(browser, server, "replicated", { initScript: watchPage });
    users.push(device);
    await leaveTheGlobe(device);
    const start = performance.now();
    await waitFor("the replicated history", () => heldMessages(device, device.peerId), (n) => n === count, LONG_WAIT_MS);
    const elapsed = performance.now() - start;
    const [sent, received] = await Promise.all(users.map((user) => user.page.evaluate(() => window.replicationFigures!)));
    return (
      `first replication of ${count} messages (app): ${seconds(elapsed)}, ${received!.changes} changes in ${received!.pages} pages ` +
      `(${((received!.changes * 1000) / elapsed).toFixed(0)} changes/s); peak memory: hosts ${hostPeak(source)} (sending), ` +
      `${hostPeak(device)} (receiving), page heaps ${mib(sent!.peakHeapBytes)} (sending), ${mib(received!.peakHeapBytes)} (receiving); ` +
      machineLoad()
    );
  } finally {
    for (const user of users) await user.close().catch(() => undefined);
  }
}
