import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";

/** Where a scenario's screenshots are kept as test artifacts (git-ignored). */
export function screenshotDir(scenario: string): string {
  const dir = join(import.meta.dirname, "..", "..", "test-results", scenario);
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Light as the users are set up, then dark: the theme is one class on the root element. */
export async function shootBothThemes(page: Page, target: Locator, path: string): Promise<void> {
  await target.screenshot({ path });
  await page.evaluate(() => document.documentElement.classList.add("dark"));
  await target.screenshot({ path: path.replace(/\.png$/, "-dark.png") });
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
}
