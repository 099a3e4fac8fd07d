/** The subset of Web Storage the front end uses; injectable so tests and non-browser runs can supply one. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The page's localStorage, or null where there is none or reading it is refused. */
export function pageStorage(): KeyValueStorage | null {
  try {
    return (globalThis as { localStorage?: KeyValueStorage }).localStorage ?? null;
  } catch {
    return null;
  }
}

// Storage that throws (disabled, full) counts as "nothing stored"; losing a preference must not break the caller.

export function readStored(key: string, storage: KeyValueStorage | null = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string, storage: KeyValueStorage | null = pageStorage()): void {
  try {
    storage?.setItem(key, value);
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
