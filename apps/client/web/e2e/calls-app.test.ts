import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { frameBrightness, peakLoudness, playingState } from "./support/media-probe";
import type { BotHarness } from "./support/bot-harness";
import { bundlePageScript, openNetworkUser, serveHarness, type HarnessServer, type NetworkUser } from "./support/network-page";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { sleep, waitFor } from "./support/wait-for";

let browser: TestBrowser;
// Its media requests are refused, as when the user says no to the permission prompt.
let refusingBrowser: TestBrowser;
let server: SignalServer;
let alice: AppUser;
let bob: AppUser;
let carol: AppUser;
let dave: AppUser;
let botPage: HarnessServer | undefined;
let bot: NetworkUser | undefined;

const BOT_ENTRY = join(dirname(fileURLToPath(import.meta.url)), "support", "bot-harness.ts");

const SCREENSHOT_DIR = screenshotDir("calls");

const conversation = (user: AppUser) => user.page.locator(".main-column");
const panel = (user: AppUser) => conversation(user).locator(".call-panel");
const remoteVideo = (user: AppUser) => panel(user).locator("video.remote-video");
const button = (user: AppUser, name: string) => conversation(user).getByRole("button", { name, exact: true });
const sidebarEntry = (user: AppUser, peer: AppUser) => user.sidebar().locator(`.server-section li[data-peer="${peer.peerId}"]`);

async function openConversation(user: AppUser, peer: AppUser): Promise<void> {
  await sidebarEntry(user, peer).waitFor({ timeout: 60_000 });
  await sidebarEntry(user, peer).getByRole("button").first().click();
  await conversation(user).locator(`[data-conversation="${peer.peerId}"]`).waitFor();
}

/** Headless pages always count as focused; a notification needs a window in the background. */
async function sendToBackground(user: AppUser): Promise<void> {
  await user.page.evaluate(() => {
    Document.prototype.hasFocus = () => false;
  });
}

/** Calls from the open conversation once the link is up (the call buttons show only then). */
async function call(user: AppUser, kind: "Audio call" | "Video call"): Promise<void> {
  await button(user, kind).click({ timeout: 60_000 });
}

/** Waits until the element plays a live video track with audio beside it; returns what it plays. */
function remotePlaying(user: AppUser) {
  return waitFor(
    `${user.username}'s remote video playing`,
    () => playingState(remoteVideo(user)).catch(() => null),
    (state) => state !== null && state.playing && state.liveVideo && state.audioTracks > 0,
    30_000,
  );
}

async function bothInCall(caller: AppUser, callee: AppUser, kind: "Audio call" | "Video call"): Promise<void> {
  await call(caller, kind);
  await button(callee, "Accept").click({ timeout: 30_000 });
  for (const user of [caller, callee]) await waitFor(`${user.username}'s call active`, () => panel(user).locator(".call-status").innerText().catch(() => ""), (text) => /^\d+:\d\d$/.test(text));
}

beforeAll(async () => {
  server = await startSignalServer();
  browser = await launchTestBrowser();
  refusingBrowser = await launchTestBrowser(["--use-fake-ui-for-media-stream=deny"]);
  alice = await openAppUser(browser, server, "alice");
  bob = await openAppUser(browser, server, "bob");
  carol = await openAppUser(browser, server, "carol");
  dave = await openAppUser(refusingBrowser, server, "dave");
});

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob, carol, dave], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob, carol, dave]) await user?.close().catch(() => undefined);
  await bot?.close();
  await botPage?.close();
  await browser?.close();
  await refusingBrowser?.close();
  await server?.stop();
});

describe("calling someone in the app", () => {
  it("a video call rings with a notification and a sidebar mark, and plays video and audio at both ends once accepted", async () => {
    await sendToBackground(bob);
    await openConversation(alice, bob);
    await call(alice, "Video call");
    await panel(alice).getByText("Ringing...").waitFor();

    await sidebarEntry(bob, alice).getByText("calling").waitFor({ timeout: 30_000 });
    await waitFor(
      "the call notification at bob",
      () => bob.notifications(),
      (list) => list.some((n) => n.title === "Incoming call" && n.body === "alice is calling (video)..."),
    );
    await openConversation(bob, alice);
    await conversation(bob).getByText("alice is calling (video)...").waitFor();
    const acceptedAt = Date.now();
    await button(bob, "Accept").click();
    await sidebarEntry(bob, alice).getByText("calling").waitFor({ state: "detached" });

    await remotePlaying(bob);
    const bobPlaying = Date.now() - acceptedAt;
    await remotePlaying(alice);
    console.log(`call set-up (accept -> remote track playing): callee ${bobPlaying} ms, caller ${Date.now() - acceptedAt} ms`);

    const first = await panel(bob).locator(".call-status").innerText();
    expect(first).toMatch(/^\d+:\d\d$/);
    await waitFor("the elapsed time to count", () => panel(bob).locator(".call-status").innerText(), (text) => /^\d+:\d\d$/.test(text) && text !== first, 5000);

    await shootBothThemes(alice.page, panel(alice), join(SCREENSHOT_DIR, "call-panel.png"));
  });

  it("mute silences the audio at the peer; the camera goes dark and comes back", async () => {
    const loud = await peakLoudness(remoteVideo(bob), 2500);
    expect(loud).toBeGreaterThan(0.05);
    await button(alice, "Mute").click();
    await button(alice, "Unmute").waitFor();
    const localAudio = await panel(alice).locator("video.local-preview").evaluate((video: HTMLVideoElement) =>
      (video.srcObject as MediaStream).getAudioTracks().map((track) => track.enabled),
    );
    expect(localAudio).toEqual([false]);
    await waitFor("silence at bob", () => peakLoudness(remoteVideo(bob), 1500), (peak) => peak < 0.01, 15_000);
    await button(alice, "Unmute").click();
    await waitFor("sound at bob again", () => peakLoudness(remoteVideo(bob), 1500), (peak) => peak > 0.05, 15_000);

    expect(await frameBrightness(remoteVideo(bob))).toBeGreaterThan(20);
    await button(alice, "Turn off camera").click();
    await panel(alice).locator("video.local-preview").waitFor({ state: "detached" });
    await waitFor("a dark picture at bob", () => frameBrightness(remoteVideo(bob)), (level) => level < 5, 15_000);
    await button(alice, "Turn on camera").click();
    await waitFor("the picture back at bob", () => frameBrightness(remoteVideo(bob)), (level) => level > 20, 15_000);
  });

  it("sharing the screen replaces the camera at the peer and restores it", async () => {
    // The sender scales the picture to the bandwidth it finds, so the source shows in the shape, not the size.
    const shape = ({ width, height }: { width: number; height: number }) => (width / height).toFixed(2);
    const camera = await playingState(remoteVideo(bob));
    await button(alice, "Share screen").click();
    await panel(bob).getByText("Screen shared").waitFor();
    const screen = await waitFor(
      "the screen at bob",
      () => playingState(remoteVideo(bob)),
      (state) => state.playing && shape(state) !== shape(camera),
      15_000,
    );
    console.log(`camera ${camera.width}x${camera.height}, shared screen ${screen.width}x${screen.height}`);
    await shootBothThemes(bob.page, panel(bob), join(SCREENSHOT_DIR, "call-panel-screen.png"));

    await button(alice, "Stop screen sharing").click();
    await panel(bob).getByText("Screen shared").waitFor({ state: "detached" });
    await waitFor(
      "the camera back at bob",
      () => playingState(remoteVideo(bob)),
      (state) => state.playing && shape(state) === shape(camera),
      15_000,
    );
  });

  it("ending the call ends it at both ends", async () => {
    await button(bob, "End call").click();
    for (const user of [alice, bob]) {
      await panel(user).waitFor({ state: "detached", timeout: 15_000 });
      await button(user, "Video call").waitFor();
    }
  });

  it("calling someone already in a call is refused at once", async () => {
    await bothInCall(alice, bob, "Audio call");
    await openConversation(carol, bob);
    await call(carol, "Audio call");
    await button(carol, "Audio call").waitFor({ timeout: 10_000 });
    expect(await panel(carol).count()).toBe(0);
    expect(await panel(bob).locator(".call-status").innerText()).toMatch(/^\d+:\d\d$/);
    await button(alice, "End call").click();
    await panel(bob).waitFor({ state: "detached", timeout: 15_000 });
  });

  it("a refused camera and microphone permission is said for a few seconds", async () => {
    await openConversation(dave, alice);
    await call(dave, "Audio call");
    const error = conversation(dave).getByRole("alert");
    await error.getByText("Microphone/camera permission denied").waitFor();
    expect(await panel(dave).count()).toBe(0);
    await sleep(3000);
    expect(await error.count()).toBe(1);
    await error.waitFor({ state: "detached", timeout: 10_000 });
  });

  it("closing the peer's app ends the call silently", async () => {
    await bothInCall(alice, bob, "Audio call");
    await bob.page.close();
    await bob.host.stop({ keepDataDir: true });
    await panel(alice).waitFor({ state: "detached", timeout: 60_000 });
    expect(await conversation(alice).getByRole("alert").count()).toBe(0);
  });

  it("a bot gets a voice connection of its own after accepting, with sound both ways", async () => {
    botPage = await serveHarness(await bundlePageScript(BOT_ENTRY));
    bot = await openNetworkUser(browser.browser, botPage.origin, server.url, { username: "echo-bot", password: "echo-bot-password" });
    const botUser = { peerId: bot.peerId } as AppUser;
    await openConversation(alice, botUser);
    await conversation(alice).locator(".conversation-header .bot-mark").waitFor({ timeout: 30_000 });
    await call(alice, "Audio call");
    await waitFor("the bot call active", () => panel(alice).locator(".call-status").innerText().catch(() => ""), (text) => /^\d+:\d\d$/.test(text));

    const heardByAlice = panel(alice).locator("audio");
    await heardByAlice.waitFor({ state: "attached", timeout: 30_000 });
    await waitFor("the bot's voice at alice", () => peakLoudness(heardByAlice, 1500), (peak) => peak > 0.05, 20_000);
    const heardByBot = bot.page.locator("audio#heard");
    await heardByBot.waitFor({ state: "attached", timeout: 30_000 });
    await waitFor("alice's voice at the bot", () => peakLoudness(heardByBot, 1500), (peak) => peak > 0.05, 20_000);
    const signals = await bot.page.evaluate(() => (window as unknown as { harness: BotHarness }).harness.signals());
    expect(signals.slice(0, 2)).toEqual(["call-offer", "voice-sdp"]);
    expect(signals).toContain("voice-ice");
    await button(alice, "End call").click();
    await panel(alice).waitFor({ state: "detached" });
  });
});
