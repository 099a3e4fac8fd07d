import type { KeyValueStorage } from "./web-storage";

/** Web Storage kept in a Map (exposed as `values`), starting with the preset entries. */
export function memoryStorage(preset: Record<string, string> = {}): KeyValueStorage & { values: Map<string, string> } {
  const values = new Map(Object.entries(preset));
  return { values, getItem: (key) => values.get(key) ?? null, setItem: (key, value) => void values.set(key, value) };
}

/** Storage that throws on every read and write, as a browser with storage disabled or full does. */
export const refusingStorage: KeyValueStorage = {
  getItem: () => {
    throw new Error("storage refused");
  },
  setItem: () => {
    throw new Error("storage refused");
  },
};
