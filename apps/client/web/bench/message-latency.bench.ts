import { it } from "vitest";
import { launchTestBrowser } from "../e2e/support/app-host";
import { openAppUser, type AppUser } from "../e2e/support/app-user";
import { startSignalServer } from "../e2e/support/signal-server";

// From the sender's Enter to the row being in the receiver's page, through the real app: two users,
// each with their own host, over a real data channel. Run like the end-to-end tests (HOME, TMPDIR,
// QUORVALE_BIN, QUORVALE_SIGNAL_BIN; in a loopback-only namespace), e.g. from apps/client/web:
//   unshare --net bash -c 'ip link set lo up && npx vitest run --config vitest.bench.config.ts bench/message-latency.bench.ts'
const MESSAGES = 200;

const percentile = (values: readonly number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]!;
};

async function openConversation(user: AppUser, peer: AppUser): Promise<void> {
  const entry = user.sidebar().locator(`.server-section li[data-peer="${peer.peerId}"]`);
  await entry.waitFor({ timeout: 60_000 });
  await entry.getByRole("button").first().click();
  await user.page.getByLabel(`Message ${peer.username}`, { exact: true }).waitFor();
}

/** In the sender's page: the wall-clock moment each text left the composer with Enter. */
function stampEnter(): void {
  const sent: Record<string, number> = {};
  (window as unknown as { enterAt: typeof sent }).enterAt = sent;
  document.addEventListener(
    "keydown",
    (event) => {
      const field = event.target as HTMLTextAreaElement;
      if (event.key === "Enter" && field.tagName === "TEXTAREA") sent[field.value.trim()] = performance.timeOrigin + performance.now();
    },
    true,
  );
}

/** In the receiver's page: the wall-clock moment each "lat-" row appeared. */
function stampRows(): void {
  const seen: Record<string, number> = {};
  (window as unknown as { rowAt: typeof seen }).rowAt = seen;
  new MutationObserver(() => {
    const at = performance.timeOrigin + performance.now();
    for (const row of document.querySelectorAll('[id^="msg-"]')) {
      const text = /lat-\d+/.exec(row.textContent ?? "")?.[0];
      if (text && !(text in seen)) seen[text] = at;
    }
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}

it("prints the time from Enter to the peer's row", async () => {
  const server = await startSignalServer();
  const browser = await launchTestBrowser();
  const alice = await openAppUser(browser, server, "alice");
  const bob = await openAppUser(browser, server, "bob");
  try {
    await openConversation(alice, bob);
    await openConversation(bob, alice);
    await alice.page.evaluate(stampEnter);
    await bob.page.evaluate(stampRows);
    const composer = alice.page.getByLabel("Message bob", { exact: true });
    // The first message waits for the key exchange; it is not one of the measured ones.
    await composer.fill("warm-up");
    await composer.press("Enter");
    await bob.page.locator('[id^="msg-"]', { hasText: "warm-up" }).waitFor({ timeout: 60_000 });

    const latencies: number[] = [];
    for (let i = 0; i < MESSAGES; i++) {
      const text = `lat-${i}`;
      await composer.fill(text);
      await composer.press("Enter");
      await bob.page.waitForFunction((key) => key in (window as unknown as { rowAt: object }).rowAt, text);
      const enterAt = await alice.page.evaluate((key) => (window as unknown as { enterAt: Record<string, number> }).enterAt[key]!, text);
      const rowAt = await bob.page.evaluate((key) => (window as unknown as { rowAt: Record<string, number> }).rowAt[key]!, text);
      latencies.push(rowAt - enterAt);
    }
    console.log(
      `Enter → peer's row, ${MESSAGES} messages: median ${percentile(latencies, 50).toFixed(1)} ms, ` +
        `p99 ${percentile(latencies, 99).toFixed(1)} ms, max ${Math.max(...latencies).toFixed(1)} ms`,
    );
  } finally {
    await alice.close();
    await bob.close();
    await browser.close();
    await server.stop();
  }
}, 600_000);
