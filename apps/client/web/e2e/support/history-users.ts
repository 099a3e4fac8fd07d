import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import type { StdioHost } from "../../src/bridge/stdio-host";
import type { ChatMessage } from "../../src/network/protocol/chat-message";
import { bundlePageScript } from "./network-page";

const PAGE_ENTRY = join(dirname(fileURLToPath(import.meta.url)), "history-page.ts");
// The most rows the host stores in one write.
const ROWS_PER_WRITE = 2000;

/** The in-page history synchronisation (real network layer, store and feature) as one script. */
export function bundleHistoryPage(): Promise<string> {
  return bundlePageScript(PAGE_ENTRY);
}

export interface HistoryUser {
  page: Page;
  peerId: string;
  /** The page's console lines, for failure reports. */
  logs: string[];
  /** Closes the page; the host is the caller's and stays. */
  close(): Promise<void>;
}

/**
 * A page in its own browser context running history synchronisation for the identity on `host`.
 * The host outlives the page, so that one device can go away and come back with its database.
 */
export async function openHistoryUser(browser: Browser, pageOrigin: string, serverUrl: string, host: StdioHost): Promise<HistoryUser> {
  const context = await browser.newContext();
  const page = await context.newPage();
  const logs: string[] = [];
  page.on("console", (message) => logs.push(message.text()));
  page.on("pageerror", (error) => logs.push(`page error: ${error.message}`));
  await page.exposeFunction("hostCallJson", async (command: string, args: string) =>
    JSON.stringify((await host.transport.call(command, JSON.parse(args) as Record<string, unknown>)) ?? null),
  );
  await page.goto(`${pageOrigin}/`);
  const peerId = await page.evaluate((url) => window.historyPage.start(url), serverUrl);
  return { page, peerId, logs, close: () => context.close() };
}

/** Writes the records straight into the host's database, as a history the page loads at start. */
export async function writeHistory(host: StdioHost, messages: readonly ChatMessage[]): Promise<void> {
  for (let start = 0; start < messages.length; start += ROWS_PER_WRITE) {
    await host.transport.call("db_add_messages", { messages: messages.slice(start, start + ROWS_PER_WRITE) });
  }
}
