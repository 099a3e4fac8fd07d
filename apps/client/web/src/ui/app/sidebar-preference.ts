import { pageStorage, readStored, writeStored, type KeyValueStorage } from "../../lib/web-storage";

export const SIDEBAR_KEY = "quorvale:sidebar";

/** Open unless "false" is stored; storage that cannot be read counts as open. */
export function readSidebarOpen(storage: KeyValueStorage | null = pageStorage()): boolean {
  return readStored(SIDEBAR_KEY, storage) !== "false";
}

export function writeSidebarOpen(open: boolean, storage: KeyValueStorage | null = pageStorage()): void {
  writeStored(SIDEBAR_KEY, open ? "true" : "false", storage);
}
