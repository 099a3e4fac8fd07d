import { pageStorage } from "../diagnostics/web-storage";

// Storage that throws (disabled, full) counts as "nothing stored"; losing a preference must not break the caller.

export function readStored(key: string): string | null {
  try {
    return pageStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    pageStorage()?.setItem(key, value);
  } catch {
    // See above.
  }
}

export function removeStored(key: string): void {
  try {
    (pageStorage() as Partial<Storage> | null)?.removeItem?.(key);
  } catch {
    // See above.
  }
}
