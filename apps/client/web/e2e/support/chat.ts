import type { AppUser } from "./app-user";
import { conversation } from "./file-cards";

export const composer = (user: AppUser, peer: AppUser) => user.page.getByLabel(`Message ${peer.username}`, { exact: true });
export const messageRow = (user: AppUser, text: string) => conversation(user).locator('[id^="msg-"]').filter({ hasText: text }).last();

/** Sends from the open conversation and waits until the text shows at the other side. */
export async function say(from: AppUser, to: AppUser, text: string, timeout = 60_000): Promise<void> {
  await composer(from, to).fill(text);
  await composer(from, to).press("Enter");
  await messageRow(to, text).waitFor({ timeout });
}
