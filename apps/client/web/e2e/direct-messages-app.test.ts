import { join } from "node:path";
import type { Locator } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { seedMessages } from "./support/seed-messages";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { readTraffic } from "./support/traffic-recorder";
import { waitFor } from "./support/wait-for";

let browser: TestBrowser;
let server: SignalServer;
let alice: AppUser;
let bob: AppUser;

const SCREENSHOT_DIR = screenshotDir("conversation");
const DAY_MS = 24 * 60 * 60 * 1000;

const conversation = (user: AppUser) => user.page.locator(".main-column");
const rows = (user: AppUser) => conversation(user).locator('[id^="msg-"]');
const row = (user: AppUser, text: string) => rows(user).filter({ hasText: text }).last();
/** The row itself, which keeps matching while its text is being edited. */
async function pinned(message: Locator): Promise<Locator> {
  const id = await message.getAttribute("id");
  return message.page().locator(`[id="${id}"]`);
}
const composer = (user: AppUser, peer: AppUser) => user.page.getByLabel(`Message ${peer.username}`, { exact: true });
const statusOf = (message: Locator) => message.locator(".status-mark");

/** Opens the conversation with the peer from the sidebar's server section. */
async function openConversation(user: AppUser, peer: AppUser): Promise<void> {
  const entry = user.sidebar().locator(`.server-section li[data-peer="${peer.peerId}"]`);
  await entry.waitFor({ timeout: 60_000 });
  await entry.getByRole("button").first().click();
  await composer(user, peer).waitFor();
}

async function send(user: AppUser, peer: AppUser, text: string): Promise<void> {
  await composer(user, peer).fill(text);
  await composer(user, peer).press("Enter");
}

/** Runs a row action, which shows on hover. */
async function rowAction(message: Locator, action: string): Promise<void> {
  await message.hover();
  await message.getByRole("button", { name: action }).click();
}

/** Headless pages always count as focused; a notification needs a window in the background. */
async function sendToBackground(user: AppUser): Promise<void> {
  await user.page.evaluate(() => {
    Document.prototype.hasFocus = () => false;
  });
}

/** Every status mark the row shows from now on, in order, without repeats. */
async function watchStatus(message: Locator): Promise<() => Promise<string[]>> {
  await message.evaluate((element) => {
    const seen: string[] = [];
    const note = () => {
      const title = element.querySelector(".status-mark")?.getAttribute("title");
      if (title && seen.at(-1) !== title) seen.push(title);
    };
    note();
    new MutationObserver(note).observe(element, { subtree: true, childList: true, attributes: true, characterData: true });
    (element as unknown as { seenStatus: string[] }).seenStatus = seen;
  });
  return () => message.evaluate((element) => [...(element as unknown as { seenStatus: string[] }).seenStatus]);
}

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
  alice = await openAppUser(browser, server, "alice", { recordTraffic: true });
  bob = await openAppUser(browser, server, "bob", { recordTraffic: true });
});

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob]) await user?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
});

describe("two people chatting in the app", () => {
  it("the first message to someone new arrives encrypted, with a notification, and never crossed the wire in plain text", async () => {
    await sendToBackground(bob);
    await openConversation(alice, bob);
    // Sent at once: the keys may not have been exchanged yet.
    await send(alice, bob, "hello bob, first words");
    await waitFor(
      "alice's notification at bob",
      () => bob.notifications(),
      (list) => list.some((n) => n.title === "alice" && n.body === "hello bob, first words"),
      60_000,
    );

    await openConversation(bob, alice);
    await row(bob, "hello bob, first words").waitFor();
    await conversation(bob).getByText("encrypted", { exact: true }).first().waitFor();
    const texts = (await readTraffic(bob.page)).texts;
    expect(texts.length).toBeGreaterThan(0);
    for (const text of texts) {
      expect(text.encrypted).toBe(true);
      expect(text.body).not.toContain("first words");
    }
  });

  it("a message written while the peer is away goes queued, then sent, delivered and read", async () => {
    await bob.page.close();
    await bob.host.stop({ keepDataDir: true });
    await conversation(alice).getByText("offline", { exact: true }).waitFor({ timeout: 60_000 });

    await send(alice, bob, "are you there?");
    const message = row(alice, "are you there?");
    await message.getByTitle("Queued — peer is offline").waitFor();
    expect(await statusOf(message).innerText()).toBe("●");
    const seenStatus = await watchStatus(message);

    await bob.restart();
    await message.getByTitle("Delivered to peer").waitFor({ timeout: 60_000 });
    await openConversation(bob, alice);
    await row(bob, "are you there?").waitFor();
    await message.getByTitle("Read by recipient").waitFor();
    expect(await statusOf(message).innerText()).toBe("✓✓");
    const seen = await seenStatus();
    expect(seen[0]).toBe("Queued — peer is offline");
    expect(seen.at(-1)).toBe("Read by recipient");
    expect(seen.indexOf("Delivered to peer")).toBeGreaterThan(0);
    // "Sent" may pass between two frames; when it was seen, it came before "delivered".
    if (seen.includes("Sent to network")) expect(seen.indexOf("Sent to network")).toBeLessThan(seen.indexOf("Delivered to peer"));
  });

  it("replies quote, edits and deletions reach both, reactions toggle", async () => {
    await rowAction(row(bob, "are you there?"), "Reply to message");
    await conversation(bob).getByText("Replying to").waitFor();
    await send(bob, alice, "yes, right here");
    for (const user of [alice, bob]) await row(user, "yes, right here").getByText("alice: are you there?").waitFor();

    const first = await pinned(row(alice, "hello bob, first words"));
    await rowAction(first, "Edit message");
    await first.getByRole("textbox", { name: "Edit message" }).fill("hello bob, edited words");
    await first.getByRole("button", { name: "save" }).click();
    for (const user of [alice, bob]) {
      const edited = row(user, "hello bob, edited words");
      await edited.getByText("(edited)").waitFor();
    }
    await row(bob, "hello bob, first words").waitFor({ state: "detached" });

    await rowAction(row(bob, "hello bob, edited words"), "React to message");
    await row(bob, "hello bob, edited words").getByRole("button", { name: "React with 👍" }).click();
    for (const user of [alice, bob]) await row(user, "hello bob, edited words").getByRole("button", { name: "👍 reaction (1)" }).waitFor();
    await row(alice, "hello bob, edited words").getByRole("button", { name: "👍 reaction (1)" }).click();
    for (const user of [alice, bob]) await row(user, "hello bob, edited words").getByRole("button", { name: "👍 reaction (2)" }).waitFor();
    await row(bob, "hello bob, edited words").getByRole("button", { name: "👍 reaction (2)" }).click();
    for (const user of [alice, bob]) await row(user, "hello bob, edited words").getByRole("button", { name: "👍 reaction (1)" }).waitFor();

    await send(alice, bob, "this one will go");
    await row(bob, "this one will go").waitFor();
    await rowAction(row(alice, "this one will go"), "Delete message");
    for (const user of [alice, bob]) await row(user, "this one will go").waitFor({ state: "detached" });

    await shootBothThemes(alice.page, conversation(alice), join(SCREENSHOT_DIR, "conversation.png"));
    await shootBothThemes(bob.page, conversation(bob), join(SCREENSHOT_DIR, "conversation-peer.png"));
  });

  it("typing shows at the peer and goes once the typist stops", async () => {
    await composer(bob, alice).pressSequentially("thinking");
    const typing = conversation(alice).getByText("bob is typing...");
    await typing.waitFor();
    const shownAt = Date.now();
    await typing.waitFor({ state: "detached", timeout: 10_000 });
    expect(Date.now() - shownAt).toBeLessThan(3500);
    await composer(bob, alice).fill("");
  });

  it("5000 characters with emoji go through encrypted; a 5001st cannot be typed", async () => {
    const text = "😀🎉".repeat(250) + "x".repeat(4000);
    expect(text.length).toBe(5000);
    const field = composer(alice, bob);
    await field.fill(text);
    await field.press("y");
    expect(await field.inputValue()).toBe(text);
    await conversation(alice).getByText("5000/5000").waitFor();
    await field.press("Enter");

    await waitFor("the long message at bob", () => row(bob, "x".repeat(4000)).count(), (n) => n === 1);
    expect(await row(bob, "x".repeat(4000)).innerText()).toContain(text);
    const long = (await readTraffic(bob.page)).texts.filter((t) => t.type === "chat").at(-1)!;
    expect(long.encrypted).toBe(true);
    expect(long.body).not.toContain("xxxx");
  });

  it("long conversations render a window of rows: 200 all, 201 windowed, 5000 scroll", async () => {
    const shown = await rows(bob).count();
    await bob.page.close();
    await bob.host.stop({ keepDataDir: true });
    const from = { peerId: alice.peerId, name: "alice" };
    await seedMessages(bob.host.dataDir, { from, to: bob.peerId, count: 200 - shown, startTime: Date.now() - 2 * DAY_MS });
    await bob.restart();
    await openConversation(bob, alice);
    await waitFor("all 200 rows", () => rows(bob).count(), (n) => n === 200);

    await send(alice, bob, "the two hundred and first");
    await row(bob, "the two hundred and first").waitFor();
    const windowed = await rows(bob).count();
    expect(windowed).toBeLessThan(201);

    await bob.page.close();
    await bob.host.stop({ keepDataDir: true });
    await seedMessages(bob.host.dataDir, { from, to: bob.peerId, count: 4799, startTime: Date.now() - 9 * DAY_MS });
    await bob.restart();
    await openConversation(bob, alice);
    await row(bob, "the two hundred and first").waitFor();
    expect(await rows(bob).count()).toBeLessThan(200);

    // Scrolled to the top, the oldest rows are drawn; the way back down is offered.
    const list = conversation(bob).locator(".message-list");
    await list.evaluate((element) => element.scrollTo({ top: 0 }));
    await row(bob, "earlier message 1").first().waitFor();
    expect(await rows(bob).count()).toBeLessThan(200);
    await conversation(bob).getByRole("button", { name: "Scroll to bottom" }).click();
    await row(bob, "the two hundred and first").waitFor();
    await shootBothThemes(bob.page, conversation(bob), join(SCREENSHOT_DIR, "conversation-long.png"));
  });
});
