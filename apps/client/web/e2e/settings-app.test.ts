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

const SCREENSHOT_DIR = screenshotDir("settings");
const NEW_NAME = "Alice Wonder".padEnd(50, "!");

const settings = (user: AppUser) => user.page.locator("section.settings");
const section = (user: AppUser, title: string) => settings(user).locator(`section[aria-label="${title}"]`);
const serverRow = (user: AppUser, peerId: string) => user.sidebar().locator(`.server-section li[data-peer="${peerId}"]`);
const composer = (user: AppUser, name: string) => user.page.getByLabel(`Message ${name}`, { exact: true });
const messages = (user: AppUser) => user.page.locator('.main-column [id^="msg-"]');
const stored = (user: AppUser, key: string) => user.page.evaluate((name) => localStorage.getItem(name), key);
const peerIdShown = async (user: AppUser) => (await user.page.locator(".footer-name").getAttribute("title"))?.replace("Your Peer ID: ", "");

async function openSettings(user: AppUser): Promise<void> {
  if (await settings(user).isVisible()) return;
  await user.sidebar().getByRole("button", { name: "Settings", exact: true }).click();
  await section(user, "Display Name").waitFor();
}

async function openConversation(user: AppUser, peerId: string, name: string): Promise<void> {
  const entry = serverRow(user, peerId);
  await entry.waitFor({ timeout: 60_000 });
  await entry.getByRole("button").first().click();
  await composer(user, name).waitFor();
}

async function send(user: AppUser, name: string, text: string): Promise<void> {
  await composer(user, name).fill(text);
  await composer(user, name).press("Enter");
}

async function confirmIn(scope: Locator, action: string, confirm = "Confirm"): Promise<void> {
  await scope.getByRole("button", { name: action }).click();
  await scope.getByRole("button", { name: confirm }).click();
}

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
  alice = await openAppUser(browser, server, "alice");
  bob = await openAppUser(browser, server, "bob");
  await serverRow(alice, bob.peerId).waitFor({ timeout: 60_000 });
  await serverRow(bob, alice.peerId).waitFor({ timeout: 60_000 });
});

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob]) await user?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
});

describe("settings through the real app", () => {
  it("walks every section: name, theme, crash reports, updates, devices, clearing and rotation", async () => {
    // A link first, so that what follows is seen by a peer that is already connected.
    await openConversation(alice, bob.peerId, "bob");
    await send(alice, "bob", "hello before the rename");
    await openConversation(bob, alice.peerId, "alice");
    await messages(bob).filter({ hasText: "hello before the rename" }).waitFor();

    await openSettings(alice);
    // Tall enough for the whole screen: the main column scrolls, and a shot shows only what is in view.
    await alice.page.setViewportSize({ width: 1000, height: 2000 });
    await shootBothThemes(alice.page, settings(alice), join(SCREENSHOT_DIR, "settings.png"));
    await alice.page.setViewportSize({ width: 1000, height: 700 });

    // The display name: spaces are refused, 50 characters are taken and reach Bob without a reload.
    const name = section(alice, "Display Name");
    const nameField = name.getByLabel("Display name");
    await nameField.fill("     ");
    await name.getByRole("button", { name: "Save" }).click();
    await name.getByText("Name cannot be empty").waitFor();
    await nameField.fill(`${NEW_NAME}and more`); // typing stops at 50
    expect(await nameField.inputValue()).toBe(NEW_NAME);
    await name.getByRole("button", { name: "Save" }).click();
    await name.getByText("Saved").waitFor();
    await alice.page.locator(".footer-name").getByText(NEW_NAME, { exact: false }).waitFor();
    await composer(bob, NEW_NAME).waitFor({ timeout: 30_000 }); // Bob's open conversation follows the server's list
    await serverRow(bob, alice.peerId).getByText(NEW_NAME).waitFor();
    await openConversation(alice, bob.peerId, "bob");
    await send(alice, "bob", "hello after the rename");
    await messages(bob).filter({ hasText: "hello after the rename" }).waitFor();
    expect(await alice.page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(false);

    // Only the default server is known: nothing to reset.
    await openSettings(alice);
    const nodes = section(alice, "Discovery Nodes");
    await nodes.getByText(server.url.replace(/\/?$/, ""), { exact: false }).first().waitFor();
    expect(await nodes.getByRole("button", { name: "Reset to primary" }).count()).toBe(0);

    // The theme survives a reload.
    await section(alice, "Theme").getByRole("button", { name: "Switch to dark" }).click();
    expect(await stored(alice, "quorvale:theme")).toBe("dark");
    await alice.page.reload();
    await alice.page.locator("aside.sidebar footer").waitFor({ timeout: 60_000 });
    expect(await alice.page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
    // A stored value that is no theme counts as dark.
    await alice.page.evaluate(() => localStorage.setItem("quorvale:theme", "blue"));
    await alice.page.reload();
    await alice.page.locator("aside.sidebar footer").waitFor({ timeout: 60_000 });
    expect(await alice.page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
    await openSettings(alice);
    await section(alice, "Theme").getByRole("button", { name: "Switch to light" }).click();

    // A crash the page records is listed, shown and deleted.
    await alice.page.evaluate(() => {
      setTimeout(() => {
        throw new Error("provoked failure in a timer");
      });
    });
    const crashes = section(alice, "Crash Reporting");
    await crashes.getByRole("button", { name: "View crash reports (1)" }).click();
    await crashes.getByText("provoked failure in a timer", { exact: true }).waitFor();
    await crashes.getByText(/window-error · v0\.4\.7 · linux/).waitFor();
    await shootBothThemes(alice.page, crashes, join(SCREENSHOT_DIR, "crash-reports.png"));
    await confirmIn(crashes, "Clear reports");
    await crashes.getByText("No crash reports recorded.").waitFor();

    // Updates: the host's updater answers for itself; without an endpoint that is an error with "Retry".
    const updates = section(alice, "Updates");
    await updates.getByRole("button", { name: "Check for updates" }).click();
    await updates.getByRole("button", { name: "Retry" }).waitFor();
    const updateError = await updates.locator(".error").innerText();
    expect(updateError).toBe("Updater does not have any endpoints set.");
    await shootBothThemes(alice.page, updates, join(SCREENSHOT_DIR, "updates-error.png"));

    // Audio devices: a chosen device is stored, "System default" removes the key again.
    const audio = section(alice, "Audio Devices");
    await audio.getByRole("button", { name: "Load audio devices" }).click();
    const microphone = audio.getByLabel("Microphone");
    await microphone.waitFor();
    const options = await microphone.locator("option").evaluateAll((list) => list.map((option) => (option as HTMLOptionElement).value));
    expect(options[0]).toBe("");
    expect(options.length).toBeGreaterThan(1); // Chromium's fake capture devices
    await microphone.selectOption(options[1]!);
    expect(await stored(alice, "quorvale:audioInputDeviceId")).toBe(options[1]);
    await microphone.selectOption({ label: "System default" });
    expect(await stored(alice, "quorvale:audioInputDeviceId")).toBeNull();
    await audio.getByLabel("Speaker").selectOption({ label: "System default" });
    expect(await stored(alice, "quorvale:audioOutputDeviceId")).toBeNull();

    // Clearing messages empties the conversation.
    await confirmIn(section(alice, "Clear Messages"), "Delete all messages");
    await openConversation(alice, bob.peerId, "bob");
    await waitFor("alice's conversation to be empty", () => messages(alice).count(), (count) => count === 0);

    // Rotation: a short password is refused and nothing leaves; a real one reaches Bob and reloads.
    await openSettings(alice);
    const rotation = section(alice, "Rotate Identity");
    await rotation.getByRole("button", { name: "Rotate keypair" }).click();
    await rotation.getByLabel("Current password").fill(alice.password);
    await rotation.getByLabel("New username").fill("alice-rotated");
    await rotation.getByLabel("New password (min 8 characters)").fill("1234567");
    await rotation.getByLabel("Confirm new password").fill("1234567");
    await rotation.getByRole("button", { name: "Confirm rotation" }).click();
    await rotation.getByText("New password must be at least 8 characters").waitFor();
    await shootBothThemes(alice.page, rotation, join(SCREENSHOT_DIR, "rotation-refused.png"));

    const oldPeerId = alice.peerId;
    await rotation.getByLabel("New password (min 8 characters)").fill("alice-rotated-password");
    await rotation.getByLabel("Confirm new password").fill("alice-rotated-password");
    const reloaded = alice.page.waitForEvent("load", { timeout: 60_000 });
    await rotation.getByRole("button", { name: "Confirm rotation" }).click();
    await reloaded;
    await alice.page.locator("aside.sidebar footer").waitFor({ timeout: 60_000 });
    const newPeerId = await peerIdShown(alice);
    expect(newPeerId).toMatch(/^[0-9a-f]{64}$/);
    expect(newPeerId).not.toBe(oldPeerId);
    await waitFor(
      "bob to accept alice's rotation",
      async () => bob.logs.filter((line) => line.includes(`key rotation: ${oldPeerId.slice(0, 8)}... → ${newPeerId!.slice(0, 8)}...`)),
      (lines) => lines.length > 0,
    );
    // The name outlives the rotation, and the new identity is what Bob's server list shows.
    await serverRow(bob, newPeerId!).getByText(NEW_NAME).waitFor({ timeout: 60_000 });
  });
});
