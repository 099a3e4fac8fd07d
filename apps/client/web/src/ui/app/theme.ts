import { pageStorage, readStored, type KeyValueStorage } from "../../lib/web-storage";

export const THEME_KEY = "quorvale:theme";
export type Theme = "light" | "dark";

/** The stored theme; anything but "light" counts as dark. */
export function storedTheme(storage: KeyValueStorage | null = pageStorage()): Theme {
  return readStored(THEME_KEY, storage) === "light" ? "light" : "dark";
}

export function applyTheme(theme: Theme, root: Element = document.documentElement): void {
  root.classList.toggle("dark", theme === "dark");
}

/** Runs before the first render so the page never flashes the wrong colours. */
export function applyStoredTheme(): void {
  applyTheme(storedTheme());
}
