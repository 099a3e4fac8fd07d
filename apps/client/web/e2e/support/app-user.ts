import { rmSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { startServeHost, type ServeHost, type TestBrowser } from "./app-host";
import type { SignalServer } from "./signal-server";
import { recordTraffic } from "./traffic-recorder";

export interface ShownNotification {
  title: string;
  body: string;
}

/** One person using the real app: their own host and data directory, and a page in their own browser context. */
export interface AppUser {
  username: string;
  password: string;
  peerId: string;
  host: ServeHost;
  context: BrowserContext;
  page: Page;
  logs: string[];
  notifications(): Promise<ShownNotification[]>;
  sidebar(): Locator;
  /** Closes the page and stops the host, keeping its data: the user is offline. */
  stop(): Promise<void>;
  /** Starts the stopped host again on its data and unlocks in a fresh page. */
  start(): Promise<void>;
  /** `stop`, `prepare` on the stopped data, then `start`. */
  restart(prepare?: (dataDir: string) => Promise<void>): Promise<void>;
  close(): Promise<void>;
}

/**
 * Runs in every page before the app: the light theme unless the user chose one, the automation hooks,
 * and a wrapper around the page's Notification that records what was shown.
 */
function pageSetUp(): void {
  if (localStorage.getItem("quorvale:theme") === null) localStorage.setItem("quorvale:theme", "light");
  localStorage.setItem("quorvale:automation", "true");
  const Real = window.Notification;
  const shown: { title: string; body: string }[] = [];
  (window as unknown as { shownNotifications: typeof shown }).shownNotifications = shown;
  const Recording = function (title: string, options?: NotificationOptions) {
    shown.push({ title, body: options?.body ?? "" });
    return new Real(title, options);
  } as unknown as typeof Notification;
  Object.defineProperty(Recording, "permission", { get: () => Real.permission });
  Recording.requestPermission = (callback?: NotificationPermissionCallback) => Real.requestPermission(callback);
  window.Notification = Recording;
}

async function openPage(user: Pick<AppUser, "context" | "logs">, host: ServeHost): Promise<Page> {
  const page = await user.context.newPage();
  page.on("console", (message) => user.logs.push(message.text()));
  await page.goto(host.launchUrl);
  return page;
}

const mainScreen = (page: Page) => page.locator("aside.sidebar footer").waitFor({ timeout: 60_000 });

/** Creates the user's identity through the setup screens of a fresh host. */
export async function openAppUser(
  browser: TestBrowser,
  server: SignalServer,
  username: string,
  options: { fakeClock?: boolean; recordTraffic?: boolean; env?: Record<string, string>; initScript?: () => void } = {},
): Promise<AppUser> {
  const password = `${username}-password`;
  const env = { ...options.env, QUORVALE_SERVER_URL: server.url };
  let host = await startServeHost({ env });
  const context = await browser.browser.newContext({ viewport: { width: 1000, height: 700 } });
  // Camera and microphone too: without them Chromium hides loopback candidates and no link opens.
  await context.grantPermissions(["notifications", "camera", "microphone"]);
  await context.addInitScript(pageSetUp);
  if (options.initScript) await context.addInitScript(options.initScript);
  const logs: string[] = [];
  const user: AppUser = {
    username,
    password,
    peerId: "",
    host,
    context,
    page: null as unknown as Page,
    logs,
    notifications: () => user.page.evaluate(() => (window as unknown as { shownNotifications: ShownNotification[] }).shownNotifications),
    sidebar: () => user.page.locator("aside.sidebar"),
    async stop() {
      await user.page.close();
      await host.stop({ keepDataDir: true });
    },
    async start() {
      host = await startServeHost({ env, dataDir: host.dataDir });
      user.host = host;
      user.page = await openPage(user, host);
      await user.page.getByLabel("Password").fill(password);
      await user.page.getByRole("button", { name: "Unlock" }).click();
      await mainScreen(user.page);
    },
    async restart(prepare) {
      await user.stop();
      await prepare?.(host.dataDir);
      await user.start();
    },
    async close() {
      await context.close();
      await host.stop();
      rmSync(host.dataDir, { recursive: true, force: true }); // a restarted host does not own its folder

    },
  };
  if (options.fakeClock) await context.clock.install();
  if (options.recordTraffic) await recordTraffic(context);
  user.page = await openPage(user, host);
  const page = user.page;
  await page.getByRole("button", { name: "Enter" }).click();
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Password (min 8 characters)").fill(password);
  await page.getByLabel("Confirm password").fill(password);
  await page.getByRole("button", { name: "Create Identity" }).click();
  await mainScreen(page);
  const title = await page.locator(".footer-name").getAttribute("title");
  user.peerId = title?.replace("Your Peer ID: ", "") ?? "";
  return user;
}

/** After a failed step: what each user's page logged last, and a screenshot of it, so the failure explains itself. */
export async function explainFailure(users: readonly (AppUser | undefined)[], screenshotDir: string): Promise<void> {
  for (const user of users) {
    if (!user) continue;
    console.log(`--- ${user.username}:\n${user.logs.slice(-40).join("\n")}`);
    await user.page.screenshot({ path: join(screenshotDir, `failed-${user.username}.png`) }).catch(() => undefined);
  }
}
