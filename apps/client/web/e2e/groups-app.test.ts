import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { readTraffic } from "./support/traffic-recorder";
import { waitFor } from "./support/wait-for";

let browser: TestBrowser;
let server: SignalServer;
let alice: AppUser;
let bob: AppUser;
let carol: AppUser;

const GROUP = "trio";
const SCREENSHOT_DIR = screenshotDir("groups");

const everyone = () => [alice, bob, carol];
const conversation = (user: AppUser) => user.page.locator(".main-column");
const row = (user: AppUser, text: string) => conversation(user).locator('[id^="msg-"]').filter({ hasText: text }).last();
const composer = (user: AppUser) => user.page.getByLabel(`Message ${GROUP}`, { exact: true });
const groupEntry = (user: AppUser) => user.sidebar().locator('section[aria-label="groups"] li').filter({ hasText: GROUP });
const memberCount = (user: AppUser) => conversation(user).getByRole("button", { name: "Toggle member list" });

async function openGroup(user: AppUser): Promise<void> {
  await groupEntry(user).waitFor({ timeout: 60_000 });
  await groupEntry(user).getByRole("button").click();
  await composer(user).waitFor();
}

async function send(user: AppUser, text: string): Promise<void> {
  await composer(user).fill(text);
  await conversation(user).getByRole("button", { name: "send", exact: true }).click();
}

const logged = (user: AppUser, text: string) => user.logs.some((line) => line.includes(text));

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
  alice = await openAppUser(browser, server, "alice", { recordTraffic: true });
  bob = await openAppUser(browser, server, "bob", { recordTraffic: true });
  carol = await openAppUser(browser, server, "carol", { recordTraffic: true });
});

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure(everyone(), SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of everyone()) await user?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
});

describe("three people in a group", () => {
  it("a group made from the sidebar reaches both members with its key, and messages flow to all encrypted", async () => {
    const newGroup = alice.sidebar().getByRole("button", { name: "+ new group" });
    await newGroup.waitFor({ timeout: 60_000 });
    await newGroup.click();
    await alice.sidebar().getByPlaceholder("Group name...").fill(GROUP);
    for (const peer of [bob, carol]) await alice.sidebar().getByLabel(peer.username, { exact: true }).check();
    await alice.sidebar().getByRole("button", { name: "create" }).click();

    for (const user of everyone()) {
      await openGroup(user);
      await conversation(user).getByText("encrypted", { exact: true }).waitFor({ timeout: 60_000 });
      expect(await memberCount(user).innerText()).toBe("3 members");
    }
    // The key only ever travelled sealed.
    expect(logged(alice, "in plaintext")).toBe(false);

    await send(alice, "hello trio");
    await send(bob, "hi from bob");
    for (const user of everyone()) {
      await row(user, "hello trio").waitFor({ timeout: 30_000 });
      await row(user, "hi from bob").waitFor({ timeout: 30_000 });
    }
    for (const user of [bob, carol]) {
      const chats = (await readTraffic(user.page)).texts.filter((text) => text.type === "chat");
      expect(chats.length).toBeGreaterThan(0);
      for (const chat of chats) {
        expect(chat.encrypted).toBe(true);
        expect(chat.body).not.toContain("trio");
      }
    }
    await shootBothThemes(alice.page, conversation(alice), join(SCREENSHOT_DIR, "group.png"));
  });

  it("the creator removes carol: the key rotates, bob reads what follows and carol never gets it", async () => {
    // Only the creator is offered removal.
    await memberCount(bob).click();
    expect(await conversation(bob).getByRole("button", { name: /^Remove / }).count()).toBe(0);
    await memberCount(bob).click();

    await memberCount(alice).click();
    await conversation(alice).getByRole("button", { name: "Remove carol" }).click();
    await waitFor("the rotated key", async () => logged(alice, "rotated group key after removing"), Boolean);
    for (const user of [alice, bob]) await waitFor(`${user.username}'s member count`, () => memberCount(user).innerText(), (text) => text === "2 members");
    await waitFor("the new key at bob", async () => bob.logs.filter((line) => line.includes(`received group key for ${GROUP}`)).length, (n) => n >= 2);
    await shootBothThemes(alice.page, conversation(alice), join(SCREENSHOT_DIR, "group-members.png"));

    await send(alice, "after carol left");
    await row(bob, "after carol left").waitFor({ timeout: 30_000 });
    const texts = (await readTraffic(carol.page)).texts;
    expect(texts.some((text) => text.body.includes("after carol left"))).toBe(false);
    expect(await row(carol, "after carol left").count()).toBe(0);
  });

  it("bob leaves: the group is gone from his sidebar and alice sees him go", async () => {
    await memberCount(bob).click();
    await conversation(bob).getByRole("button", { name: "Leave group" }).click();
    await conversation(bob).getByText("Leave this group?").waitFor();
    await conversation(bob).getByRole("button", { name: "yes" }).click();
    await composer(bob).waitFor({ state: "detached" });
    await groupEntry(bob).waitFor({ state: "detached" });
    await waitFor("alice's member count", () => memberCount(alice).innerText(), (text) => text === "1 members");
  });
});
