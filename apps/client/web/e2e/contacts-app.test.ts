import { join } from "node:path";
import type { Locator } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { waitFor } from "./support/wait-for";

let browser: TestBrowser;
let server: SignalServer;
let alice: AppUser;
let bob: AppUser;
let carol: AppUser;

const section = (user: AppUser, name: string) => user.sidebar().locator(`section[aria-label="${name}"]`);
const rowOf = (scope: Locator, peer: AppUser) => scope.locator(`li[data-peer="${peer.peerId}"]`);
const serverRow = (user: AppUser, peer: AppUser) => rowOf(user.sidebar().locator(".server-section"), peer);
const contactRow = (user: AppUser, peer: AppUser) => rowOf(section(user, "contacts"), peer);
const SCREENSHOT_DIR = screenshotDir("contacts");
const shoot = (user: AppUser, name: string, target: Locator = user.sidebar()) =>
  shootBothThemes(user.page, target, join(SCREENSHOT_DIR, name));

async function notified(user: AppUser, title: string, body: string): Promise<void> {
  await waitFor(`"${title}" at ${user.username}`, () => user.notifications(), (list) => list.some((n) => n.title === title && n.body === body));
}

const logCount = (user: AppUser, text: string) => user.logs.filter((line) => line.includes(text)).length;

/** The twelve groups shown in the user's safety-number dialog for the peer, opened through the conversation header. */
async function safetyNumberWith(user: AppUser, peer: AppUser, screenshots: boolean): Promise<string[]> {
  await contactRow(user, peer).getByRole("button").first().click();
  await user.page.getByRole("button", { name: `View peer info for ${peer.username}` }).click();
  const panel = user.page.getByRole("dialog", { name: "Peer Info" });
  await panel.getByText("online", { exact: true }).waitFor();
  await panel.getByText("First seen").waitFor();
  if (screenshots) await shoot(user, "peer-info.png", panel);
  await panel.getByRole("button", { name: "Verify Safety Number" }).click();
  const dialog = user.page.getByRole("dialog", { name: "Safety Number" });
  const text = await dialog.getByTestId("safety-number").innerText();
  if (screenshots) await shoot(user, "safety-number.png", dialog);
  await user.page.keyboard.press("Escape");
  return text.split(/\s+/).filter(Boolean);
}

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
  alice = await openAppUser(browser, server, "alice");
  bob = await openAppUser(browser, server, "bob", { fakeClock: true });
  carol = await openAppUser(browser, server, "carol");
});

// A failing step is explained by what the pages logged.
afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob, carol], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob, carol]) await user?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
});

describe("contacts between real users of the app", () => {
  it("A adds B by peer id, B is notified and accepts, A is notified", async () => {
    await serverRow(alice, bob).waitFor({ timeout: 60_000 });
    await alice.sidebar().getByRole("button", { name: "Add contact" }).click();
    await alice.page.getByLabel("Peer ID", { exact: true }).fill(bob.peerId.toUpperCase());
    await alice.page.getByRole("button", { name: "Send Request" }).click();
    await serverRow(alice, bob).getByText("requested").waitFor();

    const request = rowOf(section(bob, "contact requests"), alice);
    await request.getByText("alice").waitFor();
    await notified(bob, "Contact Request", "alice wants to add you as a contact");
    await shoot(bob, "sidebar-request.png");

    await request.getByRole("button", { name: "accept" }).click();
    await contactRow(alice, bob).waitFor();
    await contactRow(bob, alice).waitFor();
    await notified(alice, "Contact Request Accepted", "bob accepted your contact request");
    expect(await section(alice, "contacts").locator("li").count()).toBe(1);
  });

  it("requests sent at the same moment end accepted on both sides", async () => {
    // Both dialogs are filled first, so the two requests leave within moments of each other.
    const [fromAlice, fromCarol] = await Promise.all(
      [
        [alice, carol],
        [carol, alice],
      ].map(async ([user, peer]) => {
        await serverRow(user!, peer!).waitFor({ timeout: 60_000 });
        await user!.sidebar().getByRole("button", { name: "Add contact" }).click();
        await user!.page.getByLabel("Peer ID", { exact: true }).fill(peer!.peerId);
        return user!.page.getByRole("button", { name: "Send Request" });
      }),
    );
    await Promise.all([fromAlice!.click(), fromCarol!.click()]);
    await contactRow(alice, carol).waitFor();
    await contactRow(carol, alice).waitFor();
    expect(await section(alice, "contact requests").count()).toBe(0);
    expect(await section(carol, "contact requests").count()).toBe(0);
  });

  it("a decline removes the record on both sides", async () => {
    await serverRow(bob, carol).getByRole("button", { name: "Send contact request" }).click();
    const request = rowOf(section(carol, "contact requests"), bob);
    await request.getByRole("button", { name: "decline" }).click();
    await section(carol, "contact requests").waitFor({ state: "detached" });
    await serverRow(bob, carol).getByRole("button", { name: "Send contact request" }).waitFor();
  });

  it("both sides show the same safety number", async () => {
    const atAlice = await safetyNumberWith(alice, bob, true);
    const atBob = await safetyNumberWith(bob, alice, false);
    expect(atAlice).toHaveLength(12);
    for (const group of atAlice) expect(group).toMatch(/^\d{5}$/);
    expect(atBob).toEqual(atAlice);
  });

  it("presence: away after the inactivity threshold, online after input, offline once gone", async () => {
    await bob.page.clock.fastForward("05:31");
    await contactRow(alice, bob).getByText("(away)").waitFor();
    await carol.close();
    await contactRow(alice, carol).getByText("(offline)").waitFor({ timeout: 30_000 });
    await shoot(alice, "contacts-away-offline.png");

    await bob.page.mouse.move(10, 10);
    await bob.page.mouse.move(40, 60);
    await contactRow(alice, bob).getByText("(away)").waitFor({ state: "detached" });
    await expect(contactRow(alice, bob).locator(".presence-online").count()).resolves.toBe(1);
    await shoot(alice, "contacts-online.png");
  });

  it("both lists survive a restart and unlock", async () => {
    await alice.restart();
    await bob.restart();
    await contactRow(alice, bob).waitFor();
    await contactRow(alice, carol).waitFor();
    await contactRow(bob, alice).waitFor();
    expect(await section(bob, "contacts").locator("li").count()).toBe(1);
  });

  it("after B rotates, A records it and warns exactly once for the new id until acknowledged", async () => {
    await contactRow(alice, bob).locator(".presence-online").waitFor({ timeout: 60_000 });
    const oldId = bob.peerId;
    const rotation = await bob.page.evaluate(
      (password) => window.quorvaleAutomation!.rotateIdentity(password, "bob-rotated", "bob-rotated-password"),
      bob.password,
    );
    const newId = (rotation as { new_public_key: string }).new_public_key;
    await waitFor("the rotation at alice", async () => logCount(alice, `peer ${oldId.slice(0, 8)}... rotated keys → ${newId.slice(0, 8)}...`), (n) => n === 1);

    await bob.page.reload();
    await bob.page.locator("aside.sidebar footer").waitFor({ timeout: 60_000 });
    bob.peerId = newId;
    const warning = `KEY CHANGED for ${newId.slice(0, 8)}...`;
    await waitFor("the key-change warning at alice", async () => logCount(alice, warning), (n) => n >= 1, 60_000);

    await serverRow(alice, bob).getByRole("button").first().click();
    const banner = alice.page.getByRole("alert");
    await banner.getByText("encryption key has changed").waitFor();
    await banner.getByRole("button", { name: "acknowledge" }).click();
    await banner.waitFor({ state: "detached" });

    // A new link brings a new key exchange with the acknowledged key: no second warning.
    const exchanges = logCount(alice, `verified X25519 key from ${newId.slice(0, 8)}...`);
    await bob.page.reload();
    await waitFor("another key exchange", async () => logCount(alice, `verified X25519 key from ${newId.slice(0, 8)}...`), (n) => n > exchanges, 60_000);
    expect(logCount(alice, warning)).toBe(1);
  });
});
