import { rmSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { startServeHost } from "../e2e/support/app-host";
import { bundlePageScript } from "../e2e/support/network-page";
import { launchPipeBrowser, type PipeBrowser, type PipePage } from "../e2e/support/pipe-browser";
import { startSignalServer } from "../e2e/support/signal-server";
import { startStdioHost } from "../src/bridge/stdio-host";
import { recordBridgeTraffic, sentOnce, type BridgeExchange } from "./bridge-traffic";
import type { ConversationOpen } from "./conversation-open-page";
import { viewOpened, watchViewOpen, type ViewOpenMarks } from "./conversation-view-open";
import { printProfile, startPageProfile } from "./page-profile";
import { prepareStoredHistory, type StoredHistory, type StoredPeer } from "./stored-history";

// Unlock to an interactive main screen with 50,000 stored messages: the real host and app in
// Chromium, through the real unlock screen. Run like the end-to-end tests (HOME, TMPDIR,
// QUORVALE_BIN, QUORVALE_SIGNAL_BIN; in a loopback-only namespace), e.g. from apps/client/web:
//   unshare --net bash -c 'ip link set lo up && npx vitest run --config vitest.bench.config.ts bench/unlock-load.bench.ts'
// `npm run bench:conversation` (the same way) runs it after message-latency.bench.ts: one run then prints
// Enter → the peer's row, opening 45,000 against 500 messages, and unlock → interactive.
// With QUORVALE_PAGE_PROFILE=<file.cpuprofile> it instead profiles the page through one unlock until
// every message is in the store, and prints where the page's time went.
const PROFILE_PATH = process.env.QUORVALE_PAGE_PROFILE;
const RUNS = 5;
const NATIVE_RUNS = 3;
const VIEW_OPEN_RUNS = 3;

/** Page clock (ms) of each moment of one unlock, recorded inside the page as the DOM changes. */
interface UnlockMarks {
  unlock: number;
  sidebar: number;
  row: number;
  opened: number;
  /** The conversation's newest row on screen with its text readable (no longer a sealed body). */
  newestShown: number;
  /** When a task queued at that moment ran: the page was free again to handle input. */
  interactive: number;
}

interface UnlockRun {
  marks: UnlockMarks;
  traffic: BridgeExchange[];
}

const median = (values: readonly number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const ms = (value: number) => `${value.toFixed(0)} ms`;

const FIRST_PAGE_ROWS = 2000;
const LATER_PAGE_ROWS = 10_000;

/** The host's own time for the paged listing the store loads, over its line mode (the answers' parsing in Node taken out). */
async function nativeListingMs(history: StoredHistory): Promise<number> {
  const host = startStdioHost({ dataDir: history.dataDir });
  try {
    await host.transport.call("unlock_identity", { password: history.password, username: null });
    const times: number[] = [];
    let pages: { rows: string[][] }[] = [];
    for (let run = 0; run < NATIVE_RUNS; run++) {
      pages = [];
      const start = performance.now();
      for (let beforeId = "", limit = FIRST_PAGE_ROWS; ; limit = LATER_PAGE_ROWS) {
        const page = (await host.transport.call("db_get_messages_page", { beforeId, limit })) as { rows: string[][] };
        pages.push(page);
        if (page.rows.length < limit) break;
        beforeId = page.rows[page.rows.length - 1]![0]!;
      }
      times.push(performance.now() - start);
    }
    const texts = pages.map((page) => JSON.stringify({ id: 1, ok: page }));
    const start = performance.now();
    for (const text of texts) JSON.parse(text);
    return median(times) - (performance.now() - start);
  } finally {
    await host.close();
  }
}

/**
 * In the page: records the unlock click and when each awaited part of the main screen appears, the
 * last being the conversation's newest row on screen and readable (runs as its own script, so it must
 * not refer to anything outside itself).
 */
function watchUnlock({ peerId, newestId }: { peerId: string; newestId: string }): void {
  const sealed = /^[0-9a-f]{80,}$/;
  const marks: Partial<UnlockMarks> = {};
  (window as unknown as { unlockMarks: Partial<UnlockMarks> }).unlockMarks = marks;
  document.addEventListener("click", () => (marks.unlock ??= performance.now()), { capture: true });
  const newestReadable = () => {
    const row = document.getElementById(`msg-${newestId}`);
    const body = row?.querySelector(".message-body")?.textContent?.trim();
    if (!row || !body || sealed.test(body)) return false;
    const box = row.getBoundingClientRect();
    return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
  };
  const observer = new MutationObserver(() => {
    const now = performance.now();
    if (!marks.sidebar && document.querySelector("aside.sidebar")) marks.sidebar = now;
    if (!marks.row && document.querySelector(`li.peer-row[data-peer="${peerId}"]`)) marks.row = now;
    if (!marks.opened && document.querySelector(`section.conversation[data-conversation="${peerId}"]`)) marks.opened = now;
    if (!marks.opened || !newestReadable()) return;
    observer.disconnect();
    marks.newestShown = now;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => (marks.interactive = performance.now());
    channel.port2.postMessage(null);
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
}

/** In the page: resolves once the unlock watch saw the conversation interactive. */
function unlockInteractive(timeoutMs: number): Promise<void> {
  const deadline = performance.now() + timeoutMs;
  return new Promise((done, fail) => {
    const poll = () => {
      if ((window as unknown as { unlockMarks: Partial<UnlockMarks> }).unlockMarks.interactive !== undefined) done();
      else if (performance.now() > deadline) fail(new Error("the conversation's newest row never showed readable"));
      else setTimeout(poll, 20);
    };
    poll();
  });
}

/**
 * One start of the app on the stored history, through the unlock screen: `beforeSubmit` runs with the
 * password typed, `unlocked` right after the unlock click, then the page closes and the host stops.
 */
async function withUnlockedApp<T>(
  browser: PipeBrowser,
  history: StoredHistory,
  serverUrl: string,
  beforeSubmit: (page: PipePage) => Promise<unknown>,
  unlocked: (page: PipePage) => Promise<T>,
): Promise<T> {
  const host = await startServeHost({ dataDir: history.dataDir, env: { QUORVALE_SERVER_URL: serverUrl } });
  try {
    const landed = (address: string) => address.startsWith(host.origin) && !address.includes("launch=");
    const page = await browser.open(host.launchUrl, landed, `(${recordBridgeTraffic.toString()})()`);
    await page.clickOn("input[name=password]");
    await page.insertText(history.password);
    await beforeSubmit(page);
    await page.clickOn("main.gate-screen button[type=submit]");
    const result = await unlocked(page);
    await page.close();
    return result;
  } finally {
    await host.stop({ keepDataDir: true });
  }
}

/** The store is filled when the reactions are asked for, right after the inserts. */
const storeFilled = (page: PipePage) => page.call(sentOnce, { command: "db_get_all_reactions", timeoutMs: 60_000 });

/**
 * Unlock, wait for the long conversation's contact row and click it. Interactive means that click was
 * answered: the conversation it opens shows its newest row readable and the page takes input again.
 * `inPage` runs on the unlocked page before it closes.
 */
function unlockOnce(
  browser: PipeBrowser,
  history: StoredHistory,
  serverUrl: string,
  peer: StoredPeer,
  inPage?: (page: PipePage) => Promise<void>,
): Promise<UnlockRun> {
  return withUnlockedApp(
    browser,
    history,
    serverUrl,
    (page) => page.call(watchUnlock, peer),
    async (page) => {
      await page.clickOn(peerRow(peer));
      await page.call(unlockInteractive, 60_000);
      await storeFilled(page);
      const run = await page.evaluate<UnlockRun>("({ marks: window.unlockMarks, traffic: window.bridgeTraffic })");
      if (inPage) await inPage(page);
      return run;
    },
  );
}

const peerRow = (peer: StoredPeer) => `aside.sidebar li.peer-row[data-peer="${peer.peerId}"] button.row-main`;

/**
 * Unlock and, once every stored message is in the store, open the peer's conversation through its
 * contact row, timing the click until its rows are readable and the page answers input.
 */
function openViewOnce(browser: PipeBrowser, history: StoredHistory, serverUrl: string, peer: StoredPeer) {
  return withUnlockedApp(
    browser,
    history,
    serverUrl,
    () => Promise.resolve(),
    async (page) => {
      await storeFilled(page);
      await page.call(watchViewOpen, peer.peerId);
      await page.clickOn(peerRow(peer));
      return page.call(viewOpened, 60_000);
    },
  );
}

/** One unlock with the page's sampling profiler running from the password typed until the store is filled. */
async function profileUnlock(browser: PipeBrowser, history: StoredHistory, serverUrl: string, peer: StoredPeer, path: string) {
  let stop: (() => ReturnType<Awaited<ReturnType<typeof startPageProfile>>>) | undefined;
  const profile = await withUnlockedApp(
    browser,
    history,
    serverUrl,
    async (page) => {
      await page.call(watchUnlock, peer);
      stop = await startPageProfile(page);
    },
    async (page) => {
      await page.clickOn(peerRow(peer));
      await storeFilled(page);
      const result = await stop!();
      return { result, run: await page.evaluate<UnlockRun>("({ marks: window.unlockMarks, traffic: window.bridgeTraffic })") };
    },
  );
  printProfile(profile.result, path);
  const { marks, traffic } = profile.run;
  console.log("the app's bridge commands from the unlock click (sent, answered, handled; ms):");
  for (const e of traffic.filter((e) => e.sent >= marks.unlock)) {
    const at = (t: number) => (t - marks.unlock).toFixed(0);
    console.log(`  ${e.command} ${at(e.sent)} ${at(e.answered)} ${at(e.handled)} (${e.chars} chars)`);
  }
}

/** The figures of one run, in ms; the store is filled when the reactions are asked for, right after the inserts. */
function runFigures({ marks, traffic }: UnlockRun, nativeMs: number) {
  const exchange = (command: string) => traffic.find((e) => e.command === command)!;
  const unlock = exchange("unlock_identity");
  const pages = traffic.filter((e) => e.command === "db_get_messages_page");
  const reactions = exchange("db_get_all_reactions");
  const sum = (part: (page: BridgeExchange) => number) => pages.reduce((total, page) => total + part(page), 0);
  const span = reactions.sent - pages[0]!.sent;
  const parse = sum((page) => page.handled - page.answered);
  // The next page is asked for before a page's rows go in, so only the last page's inserts stand alone.
  const lastInserts = reactions.sent - pages[pages.length - 1]!.handled;
  return {
    interactive: marks.interactive - marks.unlock,
    newestShown: marks.newestShown - marks.unlock,
    sectionShown: marks.opened - marks.unlock,
    mainScreen: marks.sidebar - marks.unlock,
    contactRow: marks.row - marks.unlock,
    firstPage: pages[0]!.handled - marks.unlock,
    storeFilled: reactions.sent - marks.unlock,
    unlockCommand: unlock.answered - unlock.sent,
    listingAsked: pages[0]!.sent - marks.unlock,
    listingSpan: span,
    parse,
    lastInserts,
    rest: span - nativeMs - parse - lastInserts,
    pages: pages.length,
    listingMiB: sum((page) => page.chars) / 1048576,
  };
}

function printUnlockFigures(runs: readonly UnlockRun[], nativeMs: number): void {
  const figures = runs.map((run) => runFigures(run, nativeMs));
  const m = (name: keyof ReturnType<typeof runFigures>) => median(figures.map((f) => f[name]));
  console.log(
    `unlock → interactive main screen (a contact row clicked, its conversation's newest row readable on screen and ` +
      `the page taking input), median of ${runs.length}: ${ms(m("interactive"))}; runs: ${figures.map((f) => ms(f.interactive)).join(", ")}`,
  );
  console.log(
    `  main screen shown ${ms(m("mainScreen"))}, contact row shown ${ms(m("contactRow"))}, conversation section shown ` +
      `${ms(m("sectionShown"))}, its newest row readable ${ms(m("newestShown"))}, ` +
      `newest page in the store ${ms(m("firstPage"))}, all stored messages in the store ${ms(m("storeFilled"))} ` +
      `(runs: ${figures.map((f) => ms(f.storeFilled)).join(", ")})`,
  );
  console.log("where the time goes (medians, from the app's own bridge traffic):");
  console.log(`  unlock_identity ${ms(m("unlockCommand"))}`);
  console.log(
    `  db_get_messages_page × ${m("pages")} (${m("listingMiB").toFixed(1)} MiB of JSON), the first asked ${ms(m("listingAsked"))} ` +
      `after the click, all in the store ${ms(m("listingSpan"))} after that: host alone ${ms(nativeMs)} (line mode), ` +
      `parsing ${ms(m("parse"))}, the last page's inserts ${ms(m("lastInserts"))}, the rest ${ms(m("rest"))} (the bridge ` +
      `sending, the page receiving and decoding, earlier pages' inserts beside the next page's round trip, other commands ` +
      `the host answered in between)`,
  );
  const last = runs[runs.length - 1]!;
  const others = last.traffic.filter(
    (e) => e.answered - e.sent >= 5 && !["unlock_identity", "db_get_messages_page"].includes(e.command),
  );
  console.log(`  other commands taking 5 ms or more (last run): ${others.map((e) => `${e.command} ${ms(e.answered - e.sent)}`).join(", ") || "none"}`);
}

function printConversationOpen(peer: StoredPeer, open: ConversationOpen): void {
  console.log(
    `  ${open.rows} messages (${open.encryptedRows} encrypted) with ${peer.name}: getConversation ${ms(open.getConversationMs)}, ` +
      `decryptConversation ${ms(open.decryptConversationMs)}, its search-index writes done after ${ms(open.settledMs)}`,
  );
}

/** Per conversation, the medians over its opens in the view. */
function printViewOpens(peers: readonly StoredPeer[], runs: readonly ViewOpenMarks[][]): void {
  console.log(`opening a conversation in the view (click on its contact row once all messages are in the store), median of ${runs.length}:`);
  peers.forEach((peer, index) => {
    const opens = runs.map((run) => run[index]!);
    const shown = opens.map((open) => open.shown - open.click);
    const interactive = opens.map((open) => open.interactive - open.click);
    console.log(
      `  ${peer.messages} messages with ${peer.name}: readable rows (${opens[0]!.rows} rendered) ${ms(median(shown))}, ` +
        `interactive ${ms(median(interactive))}; runs: ${interactive.map(ms).join(", ")}`,
    );
  });
}

it("prints unlock to an interactive main screen with 50,000 stored messages", async () => {
  const start = performance.now();
  const history = await prepareStoredHistory();
  console.log(`machine load average ${loadavg()[0]!.toFixed(1)} on ${availableParallelism()} cores (figures stretch with it)`);
  console.log(
    `stored history: ${history.messages} messages (${history.encrypted} encrypted) over ${history.peers.length} conversations, ` +
      `${history.reactions} reactions, ${history.tombstones} tombstones, prepared in ${ms(performance.now() - start)}`,
  );
  const signal = await startSignalServer();
  const browser = launchPipeBrowser();
  try {
    if (PROFILE_PATH) {
      await profileUnlock(browser, history, signal.url, history.peers[0]!, PROFILE_PATH);
      return;
    }
    const nativeMs = await nativeListingMs(history);
    const script = await bundlePageScript(join(dirname(fileURLToPath(import.meta.url)), "conversation-open-page.ts"));
    const longPeer = history.peers[0]!;
    const shortPeer = history.peers.find((peer) => peer.contact && peer.encrypts && peer.messages === 500)!;
    const runs: UnlockRun[] = [];
    const opens: ConversationOpen[] = [];
    for (let run = 0; run < RUNS; run++) {
      const last = run === RUNS - 1;
      runs.push(
        await unlockOnce(browser, history, signal.url, longPeer, async (page) => {
          if (!last) return;
          await page.evaluate(script);
          await page.evaluate("window.loadConversationStore()");
          // The short one first: the long one leaves tens of thousands of index writes behind it.
          for (const peer of [shortPeer, longPeer]) opens.push(await page.evaluate(`window.measureConversationOpen("${peer.peerId}")`));
        }),
      );
    }
    printUnlockFigures(runs, nativeMs);
    console.log("opening a conversation, store side (the last run's page, a store of its own):");
    printConversationOpen(shortPeer, opens[0]!);
    printConversationOpen(longPeer, opens[1]!);
    const viewOpens: ViewOpenMarks[][] = [];
    // Each open on an app of its own, so that none finds plaintexts or work another left behind.
    for (let run = 0; run < VIEW_OPEN_RUNS; run++) {
      const runOpens: ViewOpenMarks[] = [];
      for (const peer of [shortPeer, longPeer]) runOpens.push(await openViewOnce(browser, history, signal.url, peer));
      viewOpens.push(runOpens);
    }
    printViewOpens([shortPeer, longPeer], viewOpens);
  } finally {
    await browser.close();
    await signal.stop();
    rmSync(history.dataDir, { recursive: true, force: true });
  }
});
