import { readdirSync, readFileSync } from "node:fs";
import type { PipePage } from "../e2e/support/pipe-browser";
import type { BridgeExchange } from "./bridge-traffic";

/** CPU seconds (user and system) a process (or "{pid}/task/{tid}", a thread) has used so far, from its stat. */
export function processCpuSeconds(pid: number | string): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // Fields after the command name, which may hold spaces, closed by the last ")".
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticksPerSecond = 100;
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}

/** A page's main-thread time so far (s): all tasks, and the script among them. */
export interface PageTime {
  task: number;
  script: number;
}

export async function pageTimer(page: PipePage): Promise<() => Promise<PageTime>> {
  await page.devtools("Performance.enable");
  return async () => {
    const { metrics } = await page.devtools<{ metrics: { name: string; value: number }[] }>("Performance.getMetrics");
    const value = (name: string) => metrics.find((metric) => metric.name === name)?.value ?? NaN;
    return { task: value("TaskDuration"), script: value("ScriptDuration") };
  };
}

/** Calls of one command over the page's bridge: how many, their mean round trip and the page's handling of the answer (ms). */
export interface CommandTraffic {
  command: string;
  calls: number;
  meanRoundTripMs: number;
  meanHandlingMs: number;
}

/** The page's bridge traffic since `since` (page clock), for the commands named. */
export async function bridgeTraffic(page: PipePage, since: number, commands: readonly string[]): Promise<CommandTraffic[]> {
  const traffic = await page.evaluate<BridgeExchange[]>("window.bridgeTraffic");
  return commands.map((command) => {
    const done = traffic.filter((e) => e.command === command && e.sent >= since && e.handled > 0);
    const mean = (of: (e: BridgeExchange) => number) => done.reduce((sum, e) => sum + of(e), 0) / Math.max(done.length, 1);
    return { command, calls: done.length, meanRoundTripMs: mean((e) => e.answered - e.sent), meanHandlingMs: mean((e) => e.handled - e.answered) };
  });
}

export const pageNow = (page: PipePage) => page.evaluate<number>("performance.now()");

function parentOf(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

function descendsFrom(pid: number, ancestor: number): boolean {
  for (let at = pid; at > 1; at = parentOf(at)) if (at === ancestor) return true;
  return false;
}

/** What kind of process a command line is: a Chromium process type, the host, or "other". */
function processKind(pid: number): string {
  // Chromium's children rewrite their command line as one text with spaces.
  const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
  const type = cmdline.find((arg) => arg.startsWith("--type="))?.slice("--type=".length);
  if (type) return type === "utility" ? (cmdline.find((arg) => arg.startsWith("--utility-sub-type="))?.slice("--utility-sub-type=".length).split(".")[0] ?? type) : type;
  if (cmdline[0]?.endsWith("quorvale")) return "host";
  if (cmdline[0]?.includes("chrom")) return "browser";
  return "other";
}

interface Descendant {
  pid: number;
  kind: string;
}

/** Every process this one started and their children (the browsers', the hosts', the signaling server's), with its kind. */
function descendants(): Descendant[] {
  const found: Descendant[] = [];
  for (const entry of readdirSync("/proc")) {
    const pid = Number(entry);
    if (!Number.isInteger(pid) || pid === process.pid) continue;
    try {
      if (descendsFrom(pid, process.pid)) found.push({ pid, kind: processKind(pid) });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** Sums a reading over the processes, skipping those gone meanwhile. */
function sumBy(processes: Descendant[], read: (one: Descendant, add: (key: string, seconds: number) => void) => void): Map<string, number> {
  const sums = new Map<string, number>();
  const add = (key: string, seconds: number) => sums.set(key, (sums.get(key) ?? 0) + seconds);
  for (const one of processes) {
    try {
      read(one, add);
    } catch {
      // gone meanwhile
    }
  }
  return sums;
}

/**
 * Peak resident memory (VmHWM, bytes) of each Chromium renderer this process started, largest first:
 * the pages' whole processes, their array buffers and the data channel's queues included, which the
 * JavaScript heap leaves out.
 */
export function rendererPeaks(): number[] {
  const peaks: number[] = [];
  for (const { pid, kind } of descendants()) {
    if (kind !== "renderer") continue;
    try {
      const line = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (line) peaks.push(Number(line[1]) * 1024);
    } catch {
      // gone meanwhile
    }
  }
  return peaks.sort((a, b) => b - a);
}

/**
 * CPU seconds used so far by the threads of every process of a kind, summed by thread name: for the
 * renderers the page's main thread, WebRTC's network thread, the IO thread carrying the bridge socket, …
 */
function threadsCpuSeconds(processes: Descendant[], kind: string): Map<string, number> {
  return sumBy(
    processes.filter((one) => one.kind === kind),
    ({ pid }, add) => {
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        add(stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/\d+$/, ""), processCpuSeconds(`${pid}/task/${tid}`));
      }
    },
  );
}

/**
 * CPU seconds used so far by the processes this one started, by kind of process, and by thread of the
 * renderers and the network service. On a machine whose cores are all busy, throughput follows the
 * CPU each MiB costs, which the load changes far less than elapsed time.
 */
export interface CpuReading {
  byKind: Map<string, number>;
  rendererThreads: Map<string, number>;
  networkThreads: Map<string, number>;
}

export function readCpu(): CpuReading {
  const processes = descendants();
  return {
    byKind: sumBy(processes, ({ pid, kind }, add) => add(kind, processCpuSeconds(pid))),
    rendererThreads: threadsCpuSeconds(processes, "renderer"),
    networkThreads: threadsCpuSeconds(processes, "network"),
  };
}

const difference = (after: Map<string, number>, before: Map<string, number>) =>
  new Map([...after].map(([key, seconds]) => [key, seconds - (before.get(key) ?? 0)]));

/** The CPU used since a reading, by kind, by renderer and network-service thread, and in total. */
export function cpuSince(before: CpuReading): CpuReading & { total: number } {
  const now = readCpu();
  const byKind = difference(now.byKind, before.byKind);
  return {
    total: [...byKind.values()].reduce((sum, s) => sum + s, 0),
    byKind,
    rendererThreads: difference(now.rendererThreads, before.rendererThreads),
    networkThreads: difference(now.networkThreads, before.networkThreads),
  };
}

/**
 * CPU seconds this process (the bench, and its end of the DevTools connection) used so far.
 * Not in the totals above: it is the measuring, not the app, but it shares the machine's cores.
 */
export function benchCpuSeconds(): number {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1e6;
}

/** UDP counters of this network namespace (the data channels' packets), from /proc/self/net/snmp. */
export interface UdpCounters {
  sent: number;
  received: number;
  /** Datagrams the kernel dropped because a socket's receive buffer was full. */
  dropped: number;
}

export function udpCounters(): UdpCounters {
  const lines = readFileSync("/proc/self/net/snmp", "utf8").split("\n").filter((line) => line.startsWith("Udp:"));
  const names = lines[0]!.split(/\s+/);
  const values = lines[1]!.split(/\s+/).map(Number);
  const value = (name: string) => values[names.indexOf(name)]!;
  return { sent: value("OutDatagrams"), received: value("InDatagrams"), dropped: value("RcvbufErrors") };
}

export const udpSince = (before: UdpCounters): UdpCounters => {
  const now = udpCounters();
  return { sent: now.sent - before.sent, received: now.received - before.received, dropped: now.dropped - before.dropped };
};
