import type { Locator } from "playwright-core";
import type { AppUser } from "./app-user";

export const conversation = (user: AppUser) => user.page.locator(".main-column");
/** The newest file-offer card naming the file. */
export const fileCard = (user: AppUser, name: string) => conversation(user).locator(".file-card").filter({ hasText: name }).last();
export const progressLabel = (target: Locator) => target.locator(".transfer-label");

/** Opens the conversation with the peer from the sidebar's server section. */
export async function openConversation(user: AppUser, peer: AppUser): Promise<void> {
  const entry = user.sidebar().locator(`.server-section li[data-peer="${peer.peerId}"]`);
  await entry.waitFor({ timeout: 60_000 });
  await entry.getByRole("button").first().click();
  await user.page.getByLabel(`Message ${peer.username}`, { exact: true }).waitFor();
}

/** Stages the paths as the file chooser would, then sends them with the view's own button. */
export async function sendFiles(from: AppUser, to: AppUser, paths: string[]): Promise<void> {
  await from.page.evaluate(([peerId, staged]) => window.quorvaleAutomation!.stageFiles(peerId, staged), [to.peerId, paths] as const);
  const button = `send ${paths.length} ${paths.length === 1 ? "file" : "files"}`;
  await conversation(from).getByRole("button", { name: button }).click();
}

export async function acceptFile(user: AppUser, name: string): Promise<void> {
  await fileCard(user, name).getByRole("button", { name: "accept" }).click({ timeout: 60_000 });
}

export async function waitUntilDone(user: AppUser, name: string, timeoutMs: number): Promise<void> {
  await progressLabel(fileCard(user, name)).getByText("done", { exact: true }).waitFor({ timeout: timeoutMs });
}
