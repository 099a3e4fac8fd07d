import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import {
  acceptFile,
  conversation,
  fileCard as card,
  openConversation,
  progressLabel as label,
  sendFiles as sendFilesBetween,
  waitUntilDone,
} from "./support/file-cards";
import { screenshotDir, shootBothThemes } from "./support/screenshots";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { sha256Of, writeRandomFile } from "./support/test-files";
import { waitFor } from "./support/wait-for";

let browser: TestBrowser;
let server: SignalServer;
let alice: AppUser;
let bob: AppUser;
/** Alice's files to send, and Bob's own home, whose desktop folder receives them. */
let files: string;
let bobHome: string;
const hashes = new Map<string, string>();

const SCREENSHOT_DIR = screenshotDir("transfers");
const MiB = 1024 * 1024;
const BIG = "big.bin";
const TRANSFER_TIMEOUT_MS = 240_000;
/** The 200 MiB file crosses twice over (before and after the cut) on a loaded machine. */
const BIG_TEST_TIMEOUT_MS = 3 * TRANSFER_TIMEOUT_MS;

const received = (name: string) => join(bobHome, "Desktop", name);

const sendFiles = (names: string[]) => sendFilesBetween(alice, bob, names.map((name) => join(files, name)));
const accept = (name: string) => acceptFile(bob, name);

async function percentDone(target: Locator): Promise<number> {
  const text = (await label(target).textContent()) ?? "";
  return text === "done" ? 100 : Number(/(\d+)%$/.exec(text)?.[1] ?? 0);
}

async function previewShown(name: string): Promise<void> {
  const preview = card(bob, name).getByRole("button", { name: "Transferred file preview" });
  await waitFor("the preview to load", () => preview.evaluate((image: HTMLImageElement) => image.naturalWidth), (w) => w === 320);
}

async function arrivedIntact(name: string): Promise<void> {
  await waitUntilDone(bob, name, TRANSFER_TIMEOUT_MS);
  expect(await sha256Of(received(name))).toBe(hashes.get(name));
}

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), "quorvale-files-"));
  bobHome = mkdtempSync(join(tmpdir(), "quorvale-bob-home-"));
  mkdirSync(join(bobHome, "Desktop"));
  hashes.set(BIG, writeRandomFile(join(files, BIG), 200 * MiB));
  for (let i = 1; i <= 6; i++) hashes.set(`six-${i}.bin`, writeRandomFile(join(files, `six-${i}.bin`), (3 + i) * MiB));
  for (let i = 0; i < 50; i++) {
    const name = `file-${String(i).padStart(2, "0")}.txt`;
    const folder = join(files, "tree", `level-${i % 3}`, i % 2 ? "odd" : "even");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, name), `the contents of ${name}\n`.repeat(i + 1));
  }
  server = await startSignalServer();
  browser = await launchTestBrowser();
  alice = await openAppUser(browser, server, "alice");
  bob = await openAppUser(browser, server, "bob", { env: { HOME: bobHome } });
  // A real image, for the preview: a picture of Alice's own screen.
  writeFileSync(join(files, "screen.png"), await alice.page.screenshot({ clip: { x: 0, y: 0, width: 320, height: 200 } }));
  hashes.set("screen.png", await sha256Of(join(files, "screen.png")));
  await openConversation(alice, bob);
  await openConversation(bob, alice);
}, 180_000);

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob]) await user?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
  for (const dir of [files, bobHome]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("files between two people in the app", () => {
  it("an image shows its preview; 200 MiB cut at half by Bob closing the app resume after he unlocks, intact; restarted, both still show the files done", async () => {
    await sendFiles(["screen.png", BIG]);
    await accept("screen.png");
    await arrivedIntact("screen.png");
    await previewShown("screen.png");

    await card(bob, BIG).getByText("offers a file:").waitFor();
    expect(await card(bob, BIG).locator(".file-size").textContent()).toBe("200.0 MB");
    await accept(BIG);
    await waitFor("half of the big file", () => percentDone(card(bob, BIG)), (p) => p >= 45, TRANSFER_TIMEOUT_MS);
    await bob.page.close();
    await bob.host.stop({ keepDataDir: true });
    const paused = await label(card(alice, BIG)).getByText(/^paused \d+%$/).textContent({ timeout: 60_000 });
    expect(Number(/\d+/.exec(paused!)![0])).toBeGreaterThanOrEqual(45);
    expect(existsSync(received(BIG))).toBe(false);

    await bob.restart();
    await openConversation(bob, alice);
    // Received before the restart: still done, with its preview.
    await waitUntilDone(bob, "screen.png", 60_000);
    await previewShown("screen.png");
    await arrivedIntact(BIG);
    await waitUntilDone(alice, BIG, 60_000);

    await alice.restart();
    await openConversation(alice, bob);
    for (const name of ["screen.png", BIG]) await waitUntilDone(alice, name, 60_000);
  }, BIG_TEST_TIMEOUT_MS);

  it("a directory of 50 files in nested folders is offered; three are downloaded one by one", async () => {
    await alice.page.evaluate(([peerId, dir]) => window.quorvaleAutomation!.offerDirectory(peerId, dir), [bob.peerId, join(files, "tree")] as const);
    const shared = conversation(bob).locator(".dir-offer");
    await shared.getByText("shares directory:").waitFor({ timeout: 60_000 });
    expect(await shared.locator(".file-card-line").first().textContent()).toBe("aliceshares directory:tree/");
    expect(await shared.getByRole("button", { name: "download" }).count()).toBe(50);

    const wanted = ["file-04.txt", "file-17.txt", "file-49.txt"];
    for (const name of wanted) {
      await shared.locator("li").filter({ hasText: name }).getByRole("button", { name: "download" }).click();
      await accept(name);
    }
    for (const name of wanted) {
      await waitUntilDone(bob, name, 60_000);
      const index = Number(name.slice(5, 7));
      expect(await sha256Of(received(name))).toBe(await sha256Of(join(files, "tree", `level-${index % 3}`, index % 2 ? "odd" : "even", name)));
    }
  });

  it("six transfers in flight at once all finish", async () => {
    const six = [1, 2, 3, 4, 5, 6].map((i) => `six-${i}.bin`);
    await sendFiles(six);
    for (const name of six) await accept(name);
    await waitFor("six transfers under way", () => conversation(bob).locator(".transfer-label").allTextContents(), (labels) => labels.length >= 6);
    for (const name of six) await arrivedIntact(name);

    await conversation(alice).locator(".message-list").evaluate((list) => list.scrollTo({ top: list.scrollHeight }));
    await shootBothThemes(alice.page, conversation(alice), join(SCREENSHOT_DIR, "files-sender.png"));
    await conversation(bob).locator(".message-list").evaluate((list) => list.scrollTo({ top: 0 }));
    await shootBothThemes(bob.page, conversation(bob), join(SCREENSHOT_DIR, "files-receiver.png"));
  }, TRANSFER_TIMEOUT_MS);
});
