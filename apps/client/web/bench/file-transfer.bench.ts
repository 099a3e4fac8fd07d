import { readFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { it } from "vitest";
import { launchTestBrowser } from "../e2e/support/app-host";
import { openAppUser, type AppUser } from "../e2e/support/app-user";
import { acceptFile, openConversation, sendFiles, waitUntilDone } from "../e2e/support/file-cards";
import { startSignalServer } from "../e2e/support/signal-server";
import { writeRandomFile } from "../e2e/support/test-files";
import { rawChannelMs } from "./raw-channel";

// Two users of the real app (hosts, pages and engine) in the loopback-only namespace of the end-to-end
// tests: unshare --net, then ip link set lo up; QUORVALE_BIN and QUORVALE_SIGNAL_BIN name the build.
const MiB = 1024 * 1024;
const FILE_BYTES = 200 * MiB;
const CHUNKS = FILE_BYTES / (64 * 1024);
/** A file-chunk message as the app sends it: 64 KiB in base64 inside a small JSON object. */
const CHUNK_MESSAGE_CHARS = 87_384 + 120;
const SAMPLE_MS = 250;

/** The process's peak resident memory so far (VmHWM), in bytes. */
function peakResident(pid: number): number {
  const line = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return line ? Number(line[1]) * 1024 : NaN;
}

/** Samples the pages' JavaScript heaps until stopped; resolves with each page's largest. */
function sampleHeaps(pages: Page[]): () => Promise<number[]> {
  const peaks = pages.map(() => 0);
  let running = true;
  const sampling = (async () => {
    while (running) {
      const heaps = await Promise.all(
        pages.map((page) => page.evaluate(() => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0)),
      ).catch(() => null); // a page closed by a failed run
      if (!heaps) break;
      heaps.forEach((heap, i) => (peaks[i] = Math.max(peaks[i]!, heap)));
      await new Promise((next) => setTimeout(next, SAMPLE_MS));
    }
  })();
  return async () => {
    running = false;
    await sampling;
    return peaks;
  };
}

const mibs = (bytes: number) => `${(bytes / MiB).toFixed(1)} MiB`;
const rate = (ms: number) => FILE_BYTES / MiB / (ms / 1000);

it("prints a 200 MiB file's throughput through the app against the raw data channel, and peak memory", async () => {
  const files = mkdtempSync(join(tmpdir(), "quorvale-bench-files-"));
  const bobHome = mkdtempSync(join(tmpdir(), "quorvale-bench-home-"));
  mkdirSync(join(bobHome, "Desktop"));
  const server = await startSignalServer();
  const browser = await launchTestBrowser();
  const users: AppUser[] = [];
  try {
    const path = join(files, "big.bin");
    writeRandomFile(path, FILE_BYTES);
    const alice = await openAppUser(browser, server, "alice");
    users.push(alice);
    const bob = await openAppUser(browser, server, "bob", { env: { HOME: bobHome } });
    users.push(bob);
    await openConversation(alice, bob);
    await openConversation(bob, alice);

    const rawMs = await rawChannelMs(alice.page, bob.page, CHUNKS, CHUNK_MESSAGE_CHARS);

    await sendFiles(alice, bob, [path]);
    const stopSampling = sampleHeaps([alice.page, bob.page]);
    const start = Date.now();
    await acceptFile(bob, "big.bin");
    await waitUntilDone(bob, "big.bin", 600_000);
    const appMs = Date.now() - start;
    const [aliceHeap, bobHeap] = await stopSampling();

    console.log(
      `200 MiB file: app ${rate(appMs).toFixed(1)} MiB/s (${(appMs / 1000).toFixed(1)} s), ` +
        `raw data channel ${rate(rawMs).toFixed(1)} MiB/s (${(rawMs / 1000).toFixed(1)} s, same chunk messages): ` +
        `${((100 * rawMs) / appMs).toFixed(0)}% of raw\n` +
        `peak memory: sender host ${mibs(peakResident(alice.host.pid))}, receiver host ${mibs(peakResident(bob.host.pid))}; ` +
        `page heaps (sampled every ${SAMPLE_MS} ms) sender ${mibs(aliceHeap!)}, receiver ${mibs(bobHeap!)}`,
    );
  } finally {
    for (const user of users) await user.close().catch(() => undefined);
    await browser.close();
    await server.stop();
    rmSync(files, { recursive: true, force: true });
    rmSync(bobHome, { recursive: true, force: true });
  }
});
