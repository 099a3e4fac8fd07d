import { readFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "vitest";
import { startServeHost, type ServeHost } from "../e2e/support/app-host";
import { launchPipeBrowser, type PipeBrowser, type PipePage } from "../e2e/support/pipe-browser";
import { startSignalServer } from "../e2e/support/signal-server";
import { writeRandomFile } from "../e2e/support/test-files";
import { costLines, profilePage } from "./cpu-profile";
import { recordBridgeTraffic } from "./bridge-traffic";
import { mainThreadTasks, startTrace } from "./page-trace";
import { rawChannelMs } from "./raw-channel";
import {
  bridgeTraffic,
  benchCpuSeconds,
  cpuSince,
  readCpu,
  udpCounters,
  udpSince,
  pageNow,
  pageTimer,
  processCpuSeconds,
  rendererPeaks,
  type CommandTraffic,
  type PageTime,
  type UdpCounters,
} from "./transfer-profile";

// Two users of the real app (hosts, pages and engine) in the loopback-only namespace of the end-to-end
// tests: unshare --net, then ip link set lo up; QUORVALE_BIN and QUORVALE_SIGNAL_BIN name the build.
// Each user has a browser of their own, as in real use, driven over a bare DevTools pipe: Playwright's
// network domain would copy every bridge frame to the bench inside the pages' processes, a cost the real
// app never pays.
// BENCH_FILE_MIB makes a shorter run; BENCH_PROFILE=1 also samples both pages' main threads and prints
// the functions that cost most (the sampling slows the pages a little). BENCH_TRACE=<file> writes a
// trace of the sender's browser (the receiver's with BENCH_TRACE_SIDE=receiver) during the transfer
// there and prints its page main thread's CPU by kind of task.
const MiB = 1024 * 1024;
const FILE_BYTES = Number(process.env.BENCH_FILE_MIB ?? 200) * MiB;
const PROFILE = process.env.BENCH_PROFILE === "1";
const TRACE_PATH = process.env.BENCH_TRACE;
const TRACE_RECEIVER = process.env.BENCH_TRACE_SIDE === "receiver";
const TOP_FUNCTIONS = 25;
const CHUNKS = FILE_BYTES / (64 * 1024);
/** A file-chunk message as the app sends it: 64 KiB in base64 inside a small JSON object. */
const CHUNK_MESSAGE_CHARS = 87_384 + 120;
const SAMPLE_MS = 1000;
/** How often the bench looks for the finished transfer: rarely, so that looking costs the pages next to nothing. */
const DONE_POLL_MS = 500;

/** One user of the app for the bench: a host and a browser of their own. */
interface BenchUser {
  name: string;
  browser: PipeBrowser;
  host: ServeHost;
  page: PipePage;
  peerId: string;
}

/** Runs in every page before the app: the light theme, the automation hooks, the bridge recorder. */
const PAGE_SET_UP = `localStorage.setItem("quorvale:theme", "light");
localStorage.setItem("quorvale:automation", "true");
(${recordBridgeTraffic.toString()})();`;

/** In the page: marks the first button reading `text` inside `scope` (waiting for it) so that it can be clicked by selector. */
function markButton({ scope, text, timeoutMs }: { scope: string; text: string; timeoutMs: number }): Promise<void> {
  return new Promise((marked, fail) => {
    const find = () => {
      const button = [...document.querySelectorAll(`${scope} button`)].find((b) => b.textContent?.trim() === text);
      if (!button) return false;
      document.querySelectorAll("[data-bench-target]").forEach((old) => old.removeAttribute("data-bench-target"));
      button.setAttribute("data-bench-target", "");
      observer.disconnect();
      clearTimeout(timer);
      marked();
      return true;
    };
    const observer = new MutationObserver(find);
    const timer = setTimeout(() => {
      observer.disconnect();
      fail(new Error(`no button "${text}" in ${scope} within ${timeoutMs} ms`));
    }, timeoutMs);
    if (!find()) observer.observe(document, { childList: true, subtree: true, characterData: true });
  });
}

async function clickButton(page: PipePage, scope: string, text: string): Promise<void> {
  await page.call(markButton, { scope, text, timeoutMs: 60_000 });
  await page.clickOn("[data-bench-target]");
}

/** A fresh host and browser, and the identity created through the setup screens; both end if that fails. */
async function openBenchUser(serverUrl: string, name: string, env: Record<string, string> = {}): Promise<BenchUser> {
  const host = await startServeHost({ env: { ...env, QUORVALE_SERVER_URL: serverUrl } });
  const browser = launchPipeBrowser();
  try {
    return await createIdentity(name, host, browser);
  } catch (error) {
    await browser.close();
    await host.stop();
    throw error;
  }
}

async function createIdentity(name: string, host: ServeHost, browser: PipeBrowser): Promise<BenchUser> {
  await browser.grantMedia(host.origin);
  const page = await browser.open(host.launchUrl, (address) => address.startsWith(host.origin) && !address.includes("launch="), PAGE_SET_UP);
  await clickButton(page, "main.gate-screen", "Enter");
  const password = `${name}-password`;
  for (const [field, text] of [["username", name], ["password", password], ["confirm", password]] as const) {
    await page.clickOn(`input[name=${field}]`);
    await page.insertText(text);
  }
  await page.clickOn("main.gate-screen button[type=submit]");
  await page.waitFor("aside.sidebar footer");
  const title = await page.evaluate<string>(`document.querySelector(".footer-name").title`);
  return { name, browser, host, page, peerId: title.replace("Your Peer ID: ", "") };
}

async function openConversation(user: BenchUser, peer: BenchUser): Promise<void> {
  await user.page.clickOn(`aside.sidebar .server-section li[data-peer="${peer.peerId}"] button`);
  await user.page.waitFor(`[aria-label="Message ${peer.name}"]`);
}

/** The label of the newest file card naming the file, or "" while there is none. */
function progressLabel(name: string): string {
  const cards = [...document.querySelectorAll(".main-column .file-card")].filter((card) => card.textContent?.includes(name));
  return cards.at(-1)?.querySelector(".transfer-label")?.textContent ?? "";
}

/** The process's peak resident memory so far (VmHWM), in bytes. */
function peakResident(pid: number): number {
  const line = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return line ? Number(line[1]) * 1024 : NaN;
}

/** Samples the pages' JavaScript heaps until stopped; resolves with each page's largest. */
function sampleHeaps(pages: PipePage[]): () => Promise<number[]> {
  const peaks = pages.map(() => 0);
  let running = true;
  const sampling = (async () => {
    while (running) {
      const heaps = await Promise.all(
        pages.map((page) => page.evaluate<number>("performance.memory?.usedJSHeapSize ?? 0")),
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
async function pollUntilDone(user: BenchUser, name: string): Promise<void> {
  const deadline = Date.now() + 600_000;
  while ((await user.page.call(progressLabel, name)) !== "done") {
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
  const users: BenchUser[] = [];
  try {
    const path = join(files, "big.bin");
    writeRandomFile(path, FILE_BYTES);
    const alice = await openBenchUser(server.url, "alice");
    users.push(alice);
    const bob = await openBenchUser(server.url, "bob", { HOME: bobHome });
    users.push(bob);
    await openConversation(alice, bob);
    await openConversation(bob, alice);

    const timers = await Promise.all([pageTimer(alice.page), pageTimer(bob.page)]);
    // The raw channel runs before and after the app's transfer: on a shared machine the load changes
    // within minutes, and the app is set against the mean of the two.
    const raw = async () => {
      const before = await Promise.all(timers.map((read) => read()));
      const cpuBefore = readCpu();
      const udpBefore = udpCounters();
      const benchBefore = benchCpuSeconds();
      const ms = await rawChannelMs(alice.page, bob.page, CHUNKS, CHUNK_MESSAGE_CHARS);
      const cpu = cpuSince(cpuBefore);
      const udp = udpSince(udpBefore);
      const bench = benchCpuSeconds() - benchBefore;
      const after = await Promise.all(timers.map((read) => read()));
      return { ms, cpu, udp, bench, busy: after.map((time, i) => time.task - before[i]!.task) };
    };
    const rawBefore = await raw();

    await alice.page.evaluate(`window.quorvaleAutomation.stageFiles(${JSON.stringify(bob.peerId)}, ${JSON.stringify([path])})`);
    await clickButton(alice.page, ".main-column", "send 1 file");
    const pageBefore = await Promise.all(timers.map((read) => read()));
    const hostBefore = [alice, bob].map((user) => processCpuSeconds(user.host.pid));
    const cpuBefore = readCpu();
    const udpBefore = udpCounters();
    const benchBefore = benchCpuSeconds();
    const since = await Promise.all([pageNow(alice.page), pageNow(bob.page)]);
    const stopSampling = sampleHeaps([alice.page, bob.page]);
    const profiles = PROFILE ? await Promise.all([profilePage(alice.page), profilePage(bob.page)]) : [];
    const stopTrace = TRACE_PATH ? await startTrace(TRACE_RECEIVER ? bob.page : alice.page, TRACE_PATH) : undefined;
    const start = Date.now();
    await clickButton(bob.page, ".main-column .file-card", "accept");
    await pollUntilDone(bob, "big.bin");
    const appMs = Date.now() - start;
    const appCpu = cpuSince(cpuBefore);
    const appUdp = udpSince(udpBefore);
    const appBench = benchCpuSeconds() - benchBefore;
    const costs = await Promise.all(profiles.map((stop) => stop(TOP_FUNCTIONS)));
    const trace = await stopTrace?.();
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
    const udpLine = (udp: UdpCounters) => [udp.sent, udp.received, udp.dropped].map((n) => (n / (FILE_BYTES / MiB)).toFixed(0)).join(" / ");
    const largest = (byName: Map<string, number>) =>
      [...byName].filter(([, s]) => s >= 0.05).sort((a, b) => b[1] - a[1]).map(([name, s]) => `${name} ${perMiB(s)}`).join(", ");
    const kinds = (cpu: { byKind: Map<string, number> }) => largest(cpu.byKind);

    console.log(
      `${FILE_BYTES / MiB} MiB file: app ${rate(appMs).toFixed(1)} MiB/s (${(appMs / 1000).toFixed(1)} s), ` +
        `raw data channel ${rate(rawMs).toFixed(1)} MiB/s (mean of before and after, same chunk messages): ` +
        `${((100 * rawMs) / appMs).toFixed(0)}% of raw\n` +
        `raw data channel: ${rawLine("before", rawBefore)}, ${rawLine("after", rawAfter)}\n` +
        `CPU per MiB, browser and hosts together: app ${perMiB(appCpu.total)} (${kinds(appCpu)}), ` +
        `raw ${perMiB((rawBefore.cpu.total + rawAfter.cpu.total) / 2)} (before: ${kinds(rawBefore.cpu)}); ` +
        `the bench's own process (its DevTools client) beside them: app ${perMiB(appBench)}, raw ${perMiB((rawBefore.bench + rawAfter.bench) / 2)}\n` +
        `UDP datagrams per MiB (sent, received, dropped for a full receive buffer): app ${udpLine(appUdp)}; raw ${udpLine(rawBefore.udp)} before, ${udpLine(rawAfter.udp)} after\n` +
        `renderer threads per MiB: app ${largest(appCpu.rendererThreads)}; raw (before) ${largest(rawBefore.cpu.rendererThreads)}\n` +
        `network-service threads per MiB: app ${largest(appCpu.networkThreads)}; raw (before) ${largest(rawBefore.cpu.networkThreads)}\n` +
        `peak memory: sender host ${mibs(peakResident(alice.host.pid))}, receiver host ${mibs(peakResident(bob.host.pid))}; ` +
        `page heaps (sampled every ${SAMPLE_MS} ms) sender ${mibs(aliceHeap!)}, receiver ${mibs(bobHeap!)}; ` +
        `page processes (renderers, largest first) ${rendererPeaks().map(mibs).join(", ")}\n` +
        `over ${seconds(appMs / 1000)} of transfer:\n  ${breakdown("sender", hostCpu[0]!, pageTime[0]!, traffic[0])}\n  ` +
        breakdown("receiver", hostCpu[1]!, pageTime[1]!, traffic[1]) +
        `\nload average (1, 5, 15 min): ${loadavg().map((load) => load.toFixed(2)).join(", ")}`,
    );
    if (trace) console.log(`main threads during the transfer, traced to ${TRACE_PATH}:\n${mainThreadTasks(trace, TOP_FUNCTIONS)}`);
    if (costs.length > 0) console.log(`main-thread costs during the transfer:\n${costLines("sender", costs[0]!)}\n${costLines("receiver", costs[1]!)}`);
  } finally {
    for (const user of users) {
      await user.browser.close();
      await user.host.stop().catch(() => undefined);
    }
    await server.stop();
    rmSync(files, { recursive: true, force: true });
    rmSync(bobHome, { recursive: true, force: true });
  }
});
