import { readFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { it } from "vitest";
import { launchTestBrowser } from "../e2e/support/app-host";
import { openAppUser, type AppUser } from "../e2e/support/app-user";
import { acceptFile, fileCard, openConversation, progressLabel, sendFiles } from "../e2e/support/file-cards";
import { startSignalServer } from "../e2e/support/signal-server";
import { writeRandomFile } from "../e2e/support/test-files";
import { costLines, profilePage } from "./cpu-profile";
import { recordBridgeTraffic } from "./bridge-traffic";
import { rawChannelMs } from "./raw-channel";
import {
  bridgeTraffic,
  benchCpuSeconds,
  cpuSince,
  descendantsCpuSeconds,
  pageNow,
  pageTimer,
  processCpuSeconds,
  rendererPeaks,
  type CommandTraffic,
  type PageTime,
} from "./transfer-profile";

// Two users of the real app (hosts, pages and engine) in the loopback-only namespace of the end-to-end
// tests: unshare --net, then ip link set lo up; QUORVALE_BIN and QUORVALE_SIGNAL_BIN name the build.
// BENCH_FILE_MIB makes a shorter run; BENCH_PROFILE=1 also samples both pages' main threads and prints
// the functions that cost most (the sampling slows the pages a little).
const MiB = 1024 * 1024;
const FILE_BYTES = Number(process.env.BENCH_FILE_MIB ?? 200) * MiB;
const PROFILE = process.env.BENCH_PROFILE === "1";
const TOP_FUNCTIONS = 25;
const CHUNKS = FILE_BYTES / (64 * 1024);
/** A file-chunk message as the app sends it: 64 KiB in base64 inside a small JSON object. */
const CHUNK_MESSAGE_CHARS = 87_384 + 120;
const SAMPLE_MS = 1000;
/** How often the bench looks for the finished transfer: rarely, so that looking costs the pages next to nothing. */
const DONE_POLL_MS = 500;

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

/**
 * Waits for the receiver's card to say "done" by reading it now and then: a locator's own wait checks
 * the page every frame, which the raw channel's run does not pay for.
 */
async function pollUntilDone(user: AppUser, name: string): Promise<void> {
  const label = progressLabel(fileCard(user, name));
  const deadline = Date.now() + 600_000;
  while ((await label.textContent()) !== "done") {
    if (Date.now() > deadline) throw new Error(`${name} did not arrive in time`);
    await new Promise((next) => setTimeout(next, DONE_POLL_MS));
  }
}

const mibs = (bytes: number) => `${(bytes / MiB).toFixed(1)} MiB`;
const seconds = (s: number) => `${s.toFixed(1)} s`;

/** Where one side's time went during the transfer: its host's CPU, its page's main thread, its bridge calls. */
function breakdown(side: string, hostCpu: number, page: PageTime, traffic: CommandTraffic[]): string {
  const calls = traffic
    .filter((t) => t.calls > 0)
    .map((t) => `${t.command} ×${t.calls} (round trip ${t.meanRoundTripMs.toFixed(2)} ms, answer handled ${t.meanHandlingMs.toFixed(2)} ms)`);
  return (
    `${side}: host CPU ${seconds(hostCpu)}; page main thread busy ${seconds(page.task)} (script ${seconds(page.script)}); ` +
    `bridge: ${calls.join(", ") || "none"}`
  );
}

/** The commands that carry file data, in either form. */
const DATA_COMMANDS = ["read_file_bytes", "read_file_chunk", "transfer_write_chunk_bytes", "transfer_write_chunks"];
const rate = (ms: number) => FILE_BYTES / MiB / (ms / 1000);

it("prints a file's throughput through the app against the raw data channel, and peak memory", async () => {
  const files = mkdtempSync(join(tmpdir(), "quorvale-bench-files-"));
  const bobHome = mkdtempSync(join(tmpdir(), "quorvale-bench-home-"));
  mkdirSync(join(bobHome, "Desktop"));
  const server = await startSignalServer();
  const browser = await launchTestBrowser();
  const users: AppUser[] = [];
  try {
    const path = join(files, "big.bin");
    writeRandomFile(path, FILE_BYTES);
    const alice = await openAppUser(browser, server, "alice", { initScript: recordBridgeTraffic });
    users.push(alice);
    const bob = await openAppUser(browser, server, "bob", { env: { HOME: bobHome }, initScript: recordBridgeTraffic });
    users.push(bob);
    await openConversation(alice, bob);
    await openConversation(bob, alice);

    const timers = await Promise.all([pageTimer(alice.page), pageTimer(bob.page)]);
    // The raw channel runs before and after the app's transfer: on a shared machine the load changes
    // within minutes, and the app is set against the mean of the two.
    const raw = async () => {
      const before = await Promise.all(timers.map((read) => read()));
      const cpuBefore = descendantsCpuSeconds();
      const benchBefore = benchCpuSeconds();
      const ms = await rawChannelMs(alice.page, bob.page, CHUNKS, CHUNK_MESSAGE_CHARS);
      const cpu = cpuSince(cpuBefore);
      const bench = benchCpuSeconds() - benchBefore;
      const after = await Promise.all(timers.map((read) => read()));
      return { ms, cpu, bench, busy: after.map((time, i) => time.task - before[i]!.task) };
    };
    const rawBefore = await raw();

    await sendFiles(alice, bob, [path]);
    const pageBefore = await Promise.all(timers.map((read) => read()));
    const hostBefore = [alice, bob].map((user) => processCpuSeconds(user.host.pid));
    const cpuBefore = descendantsCpuSeconds();
    const logsBefore = [alice.logs.length, bob.logs.length];
    const benchBefore = benchCpuSeconds();
    const since = await Promise.all([pageNow(alice.page), pageNow(bob.page)]);
    const stopSampling = sampleHeaps([alice.page, bob.page]);
    const profiles = PROFILE ? await Promise.all([profilePage(alice.page), profilePage(bob.page)]) : [];
    const start = Date.now();
    await acceptFile(bob, "big.bin");
    await pollUntilDone(bob, "big.bin");
    const appMs = Date.now() - start;
    const appCpu = cpuSince(cpuBefore);
    const appBench = benchCpuSeconds() - benchBefore;
    const logLines = [alice.logs.slice(logsBefore[0]), bob.logs.slice(logsBefore[1])];
    const costs = await Promise.all(profiles.map((stop) => stop(TOP_FUNCTIONS)));
    const [aliceHeap, bobHeap] = await stopSampling();
    const hostCpu = [alice, bob].map((user, i) => processCpuSeconds(user.host.pid) - hostBefore[i]!);
    const pageAfter = await Promise.all(timers.map((read) => read()));
    const pageTime = pageAfter.map((after, i) => ({ task: after.task - pageBefore[i]!.task, script: after.script - pageBefore[i]!.script }));
    const traffic = await Promise.all([bridgeTraffic(alice.page, since[0], DATA_COMMANDS), bridgeTraffic(bob.page, since[1], DATA_COMMANDS)]);
    const rawAfter = await raw();
    const rawMs = (rawBefore.ms + rawAfter.ms) / 2;
    const rawLine = (label: string, run: { ms: number; busy: number[] }) =>
      `${label} ${rate(run.ms).toFixed(1)} MiB/s (page main threads busy: sender ${seconds(run.busy[0]!)}, receiver ${seconds(run.busy[1]!)})`;
    const perMiB = (cpu: number) => `${((1000 * cpu) / (FILE_BYTES / MiB)).toFixed(0)} ms`;
    const kinds = (cpu: { byKind: Map<string, number> }) =>
      [...cpu.byKind].filter(([, s]) => s > 0).sort((a, b) => b[1] - a[1]).map(([kind, s]) => `${kind} ${perMiB(s)}`).join(", ");

    console.log(
      `${FILE_BYTES / MiB} MiB file: app ${rate(appMs).toFixed(1)} MiB/s (${(appMs / 1000).toFixed(1)} s), ` +
        `raw data channel ${rate(rawMs).toFixed(1)} MiB/s (mean of before and after, same chunk messages): ` +
        `${((100 * rawMs) / appMs).toFixed(0)}% of raw\n` +
        `raw data channel: ${rawLine("before", rawBefore)}, ${rawLine("after", rawAfter)}\n` +
        `CPU per MiB, browser and hosts together: app ${perMiB(appCpu.total)} (${kinds(appCpu)}), ` +
        `raw ${perMiB((rawBefore.cpu.total + rawAfter.cpu.total) / 2)} (before: ${kinds(rawBefore.cpu)}); ` +
        `the bench's own process (Playwright) beside them: app ${perMiB(appBench)}, raw ${perMiB((rawBefore.bench + rawAfter.bench) / 2)}\n` +
        `peak memory: sender host ${mibs(peakResident(alice.host.pid))}, receiver host ${mibs(peakResident(bob.host.pid))}; ` +
        `page heaps (sampled every ${SAMPLE_MS} ms) sender ${mibs(aliceHeap!)}, receiver ${mibs(bobHeap!)}; ` +
        `page processes (renderers, largest first) ${rendererPeaks().map(mibs).join(", ")}\n` +
        `over ${seconds(appMs / 1000)} of transfer:\n  ${breakdown("sender", hostCpu[0]!, pageTime[0]!, traffic[0])}\n  ` +
        breakdown("receiver", hostCpu[1]!, pageTime[1]!, traffic[1]) +
        `\nconsole lines during the transfer: sender ${logLines[0]!.length}, receiver ${logLines[1]!.length}` +
        (logLines.flat().length > 0 ? ` (first: ${logLines.flat()[0]})` : "") +
        `\nload average (1, 5, 15 min): ${loadavg().map((load) => load.toFixed(2)).join(", ")}`,
    );
    if (costs.length > 0) console.log(`main-thread costs during the transfer:\n${costLines("sender", costs[0]!)}\n${costLines("receiver", costs[1]!)}`);
  } finally {
    for (const user of users) await user.close().catch(() => undefined);
    await browser.close();
    await server.stop();
    rmSync(files, { recursive: true, force: true });
    rmSync(bobHome, { recursive: true, force: true });
  }
});
