import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startStdioHost } from "../src/bridge/stdio-host";
import type { ChatMessage } from "../src/network/protocol/chat-message";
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
// The group carol stays in, for the catch-up after her time away.
const CREW = "crew";
const HALF_OF_THE_HISTORY = 1500;
const SCREENSHOT_DIR = screenshotDir("groups");

const everyone = () => [alice, bob, carol];
const conversation = (user: AppUser) => user.page.locator(".main-column");
const row = (user: AppUser, text: string) => conversation(user).locator('[id^="msg-"]').filter({ hasText: text }).last();
const composer = (user: AppUser, group = GROUP) => user.page.getByLabel(`Message ${group}`, { exact: true });
const groupEntry = (user: AppUser, group = GROUP) =>
  user.sidebar().locator('section[aria-label="groups"] li').filter({ hasText: group });
const memberCount = (user: AppUser) => conversation(user).getByRole("button", { name: "Toggle member list" });
const statusOf = (user: AppUser, text: string) => row(user, text).locator(".status-mark").getAttribute("title");
const shownGroupId = async (user: AppUser) => (await conversation(user).locator("[data-conversation]").getAttribute("data-conversation"))!;
const heldIds = (user: AppUser, groupId: string) => user.page.evaluate((id) => window.quorvaleAutomation!.groupMessageIds(id), groupId);

async function openGroup(user: AppUser, group = GROUP): Promise<void> {
  await groupEntry(user, group).waitFor({ timeout: 60_000 });
  await groupEntry(user, group).getByRole("button").click();
  await composer(user, group).waitFor();
}

async function createGroup(creator: AppUser, name: string, members: readonly AppUser[]): Promise<void> {
  const newGroup = creator.sidebar().getByRole("button", { name: "+ new group" });
  await newGroup.waitFor({ timeout: 60_000 });
  await newGroup.click();
  await creator.sidebar().getByPlaceholder("Group name...").fill(name);
  for (const peer of members) await creator.sidebar().getByLabel(peer.username, { exact: true }).check();
  await creator.sidebar().getByRole("button", { name: "create" }).click();
}

/** Sends through the composer's own path, one message after the other, as fast as the page goes. */
function sendMany(user: AppUser, groupId: string, count: number): Promise<void> {
  return user.page.evaluate(
    async ([id, name, n]) => {
      for (let i = 1; i <= n; i++) await window.quorvaleAutomation!.sendGroupMessage(id, `${name} says ${i}`);
    },
    [groupId, user.username, count] as const,
  );
}

/** The user goes offline; their database, read by a host of its own, as the app stored it. */
async function storedGroupIds(user: AppUser, groupIds: readonly string[]): Promise<string[][]> {
  await user.page.evaluate(() => window.quorvaleAutomation!.settled());
  await user.stop();
  const host = startStdioHost({ dataDir: user.host.dataDir });
  try {
    const rows = (await host.transport.call("db_get_all_messages", {})) as ChatMessage[];
    return groupIds.map((id) => rows.filter((message) => message.recipientPeerId === id).map((message) => message.id));
  } finally {
    await host.close();
  }
}

/** Ids said in the trio group after carol's removal. */
const saidAfterRemoval: string[] = [];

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
    await createGroup(alice, GROUP, [bob, carol]);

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
    // Receipts: every member acknowledges what reached them; bob reads once his window regains focus.
    await waitFor("alice's message delivered", () => statusOf(alice, "hello trio"), (title) => title === "Delivered to peer");
    await bob.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await waitFor("alice's message read", () => statusOf(alice, "hello trio"), (title) => title === "Read by recipient");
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
    saidAfterRemoval.push((await row(alice, "after carol left").getAttribute("id"))!.slice("msg-".length));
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

  it("carol, away while 3,000 messages are said in a group she is still in, catches all up in pages, and nothing of the one she was removed from", { timeout: 1_200_000 }, async () => {
    const trioId = await shownGroupId(alice);
    await createGroup(alice, CREW, [bob, carol]);
    for (const user of everyone()) {
      await openGroup(user, CREW);
      await conversation(user).getByText("encrypted", { exact: true }).waitFor({ timeout: 60_000 });
    }
    const crewId = await shownGroupId(alice);

    await carol.stop();
    await sendMany(alice, trioId, 1);
    saidAfterRemoval.push((await heldIds(alice, trioId)).at(-1)!);
    // Views closed: this part is about the history, not about drawing 3,000 rows one by one.
    for (const user of [alice, bob]) await conversation(user).getByRole("button", { name: "Close conversation" }).click();
    await Promise.all([alice, bob].map((user) => sendMany(user, crewId, HALF_OF_THE_HISTORY)));
    const said = await waitFor(
      "alice and bob to hold all they said",
      async () => [await heldIds(alice, crewId), await heldIds(bob, crewId)] as const,
      ([a, b]) => a.length === 2 * HALF_OF_THE_HISTORY && b.length === a.length,
      120_000,
    );

    await carol.start();
    await waitFor("carol's catch-up", () => heldIds(carol, crewId), (ids) => ids.length >= said[0].length, 300_000);
    const answers = (await readTraffic(carol.page)).received.filter((type) => type === "sync-response");
    expect(answers.length).toBeGreaterThan(2);
    // She reads the last of it, whoever said it.
    await openGroup(carol, CREW);
    const last = conversation(carol).locator(`[id="msg-${said[0].at(-1)}"]`);
    // Shown sealed at first: it opens at the page's next idle moment, later on a busy machine.
    await waitFor("the last row opened", () => last.innerText(), (text) => new RegExp(`says ${HALF_OF_THE_HISTORY}`).test(text), 60_000);
    await shootBothThemes(carol.page, conversation(carol), join(SCREENSHOT_DIR, "group-caught-up.png"));

    const [aliceCrew] = await storedGroupIds(alice, [crewId]);
    const [carolCrew, carolTrio] = await storedGroupIds(carol, [crewId, trioId]);
    expect(aliceCrew!.sort()).toEqual([...said[0]].sort());
    expect(carolCrew!.sort()).toEqual(aliceCrew);
    expect(carolTrio).toHaveLength(2);
    expect(carolTrio!.filter((id) => saidAfterRemoval.includes(id))).toEqual([]);
  });
});
