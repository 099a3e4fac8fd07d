import { describe, expect, it } from "vitest";
import { refusingStorage } from "../../lib/test-storage";
import type { KeyValueStorage } from "../../lib/web-storage";
import { readSidebarOpen, writeSidebarOpen } from "./sidebar-preference";
import { storedTheme } from "./theme";

function storageWith(value: string | null): KeyValueStorage & { written: string[] } {
  const written: string[] = [];
  return { getItem: () => value, setItem: (_key, next) => void written.push(next), written };
}

describe("stored preferences", () => {
  it.each([
    [null, "dark"],
    ["dark", "dark"],
    ["light", "light"],
    ["blue", "dark"],
  ])("theme %j reads as %s", (value, theme) => {
    expect(storedTheme(storageWith(value))).toBe(theme);
  });

  it.each([
    [null, true],
    ["true", true],
    ["false", false],
    ["no", true],
  ])("sidebar %j reads as open=%s", (value, open) => {
    expect(readSidebarOpen(storageWith(value))).toBe(open);
  });

  it("treats refused storage as the defaults and ignores failed writes", () => {
    expect(storedTheme(refusingStorage)).toBe("dark");
    expect(readSidebarOpen(refusingStorage)).toBe(true);
    expect(() => writeSidebarOpen(false, refusingStorage)).not.toThrow();
    const storage = storageWith(null);
    writeSidebarOpen(false, storage);
    writeSidebarOpen(true, storage);
    expect(storage.written).toEqual(["false", "true"]);
  });
});
