import { pageStorage, type KeyValueStorage } from "../diagnostics/web-storage";

export const SIDEBAR_KEY = "quorvale:sidebar";

/** Open unless "false" is stored; storage that cannot be read counts as open. */
export function readSidebarOpen(storage: KeyValueStorage | null = pageStorage()): boolean {
  try {
    return storage?.getItem(SIDEBAR_KEY) !== "false";
  } catch {
    return true;
  }
}

export function writeSidebarOpen(open: boolean, storage: KeyValueStorage | null = pageStorage()): void {
  try {
    storage?.setItem(SIDEBAR_KEY, open ? "true" : "false");
  } catch {
    // A full or refused storage only loses the preference.
  }
}
