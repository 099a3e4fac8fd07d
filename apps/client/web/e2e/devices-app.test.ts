import { join } from "node:path";
import type { Locator } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startStdioHost } from "../src/bridge/stdio-host";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { seedMessages } from "./support/seed-messages";
import { startSignalServer, type SignalServer } from "./support/signal-server";

let browser: TestBrowser;
let server: SignalServer;
let first: AppUser;
let second: AppUser;

const SCREENSHOT_DIR = screenshotDir("devices");
const DAY_MS = 24 * 60 * 60 * 1000;
const EACH_WAY = 2500;
const REPLICATION_MS = 300_000;
/** A correspondent who never comes online: the history is the user's own. */
const DORA = { peerId: "d0".repeat(32), name: "dora" };

const conversation = (user: AppUser) => user.page.locator(".main-column");
/** Numbers of four digits are never part of another seeded number, so the text finds one row. */
const row = (user: AppUser, text: string) => conversation(user).locator('[id^="msg-"]').filter({ hasText: text }).last();
const gone = (user: AppUser, text: string) => row(user, text).waitFor({ state: "detached", timeout: REPLICATION_MS });

async function openDora(user: AppUser): Promise<void> {
  const entry = user.sidebar().locator(`section[aria-label="recent"] li[data-peer="${DORA.peerId}"]`);
  await entry.waitFor({ timeout: REPLICATION_MS });
  await entry.getByRole("button").first().click();
  await user.page.getByLabel(`Message ${DORA.name}`, { exact: true }).waitFor();
}

/** Runs a row action, which shows on hover. */
async function rowAction(message: Locator, action: string): Promise<void> {
  await message.hover();
  await message.getByRole("button", { name: action }).click();
}

async function edit(user: AppUser, text: string, newText: string): Promise<void> {
  const message = row(user, text);
  const pinned = user.page.locator(`[id="${await message.getAttribute("id")}"]`);
  await rowAction(pinned, "Edit message");
  await pinned.getByRole("textbox", { name: "Edit message" }).fill(newText);
  await pinned.getByRole("button", { name: "save" }).click();
  await pinned.getByText("(edited)").waitFor();
}

async function react(user: AppUser, text: string, emoji: string): Promise<void> {
  await rowAction(row(user, text), "React to message");
  await row(user, text).getByRole("button", { name: `React with ${emoji}` }).click();
}

const reactionChip = (user: AppUser, text: string, emoji: string) =>
  row(user, text).getByRole("button", { name: `${emoji} reaction (1)` }).waitFor({ timeout: REPLICATION_MS });

/** The replicated tables of a stopped device's database, read by a host of its own. */
async function storedTables(user: AppUser): Promise<{ messages: unknown[]; reactions: unknown[]; deleted: unknown[] }> {
  const host = startStdioHost({ dataDir: user.host.dataDir });
  try {
    const sorted = (rows: unknown) => (rows as unknown[]).map((r) => JSON.stringify(r)).sort();
    return {
      messages: (await host.transport.call("db_get_all_messages", {})) as unknown[],
      reactions: sorted(await host.transport.call("db_get_all_reactions", {})),
      deleted: sorted(await host.transport.call("db_get_deleted_message_ids", {})),
    };
  } finally {
    await host.close();
  }
}

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
});

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([first, second], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [first, second]) await user?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
});

describe("two devices of one identity", () => {
  it("hold the same history: 5,000 messages, later edits, deletions and reactions, and a deletion made apart wins", { timeout: 900_000 }, async () => {
    first = await openAppUser(browser, server, "alice");
    await first.stop();
    const now = Date.now();
    await seedMessages(first.host.dataDir, { from: DORA, to: first.peerId, count: EACH_WAY, startTime: now - 10 * DAY_MS, label: "dora says" });
    const self = { peerId: first.peerId, name: "alice" };
    await seedMessages(first.host.dataDir, { from: self, to: DORA.peerId, count: EACH_WAY, startTime: now - 6 * DAY_MS, label: "alice says" });
    await first.start();
    await openDora(first);
    await row(first, "alice says 2500").waitFor();

    // Same credentials on a fresh data directory: the same peer id, another database.
    second = await openAppUser(browser, server, "alice");
    expect(second.peerId).toBe(first.peerId);
    await openDora(second);
    await row(second, "alice says 2500").waitFor({ timeout: REPLICATION_MS });

    // Later changes on either device show on the other while both are open.
    await edit(first, "alice says 2500", "alice says 2500, edited on the first device");
    await rowAction(row(first, "alice says 2499"), "Delete message");
    await react(first, "alice says 2498", "👍");
    await first.page.getByLabel(`Message ${DORA.name}`, { exact: true }).fill("a new word from the first device");
    await first.page.getByLabel(`Message ${DORA.name}`, { exact: true }).press("Enter");
    await row(second, "alice says 2500, edited on the first device").getByText("(edited)").waitFor({ timeout: REPLICATION_MS });
    await gone(second, "alice says 2499");
    await reactionChip(second, "alice says 2498", "👍");
    await row(second, "a new word from the first device").waitFor({ timeout: REPLICATION_MS });
    await react(second, "alice says 2497", "🎉");
    await reactionChip(first, "alice says 2497", "🎉");
    await shootBothThemes(second.page, conversation(second), join(SCREENSHOT_DIR, "second-device.png"));

    // Apart: the first deletes a message, the second edits the same one; on reconnect the deletion wins.
    await second.stop();
    await rowAction(row(first, "alice says 2497"), "Delete message");
    await gone(first, "alice says 2497");
    await first.stop();
    await second.start();
    await openDora(second);
    await edit(second, "alice says 2497", "alice says 2497, edited while apart");
    await first.start();
    await openDora(first);
    await gone(second, "alice says 2497, edited while apart");

    await first.stop();
    await second.stop();
    const [one, two] = [await storedTables(first), await storedTables(second)];
    expect(one.messages).toHaveLength(2 * EACH_WAY + 1 - 2);
    expect(two).toEqual(one);
    expect(one.reactions).toHaveLength(2);
    expect(one.deleted).toHaveLength(2);
  });
});
