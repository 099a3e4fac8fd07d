import { describe, expect, it } from "vitest";
import { memoryStorage, refusingStorage } from "../lib/test-storage";
import type { KeyValueStorage } from "../lib/web-storage";
import { createLog, LOG_LEVEL_KEY, peer8, type LogSink } from "./logger";

function recordingSink() {
  const lines: string[] = [];
  const sink: LogSink = {
    debug: (...parts) => lines.push(`debug ${parts.join(" ")}`),
    log: (...parts) => lines.push(`info ${parts.join(" ")}`),
    warn: (...parts) => lines.push(`warn ${parts.join(" ")}`),
    error: (...parts) => lines.push(`error ${parts.join(" ")}`),
  };
  return { lines, sink };
}

function storageWith(level: string | null) {
  return memoryStorage(level === null ? {} : { [LOG_LEVEL_KEY]: level });
}

function logAllLevels(level: string | null) {
  const { lines, sink } = recordingSink();
  const storage: KeyValueStorage = level === "throws" ? refusingStorage : storageWith(level);
  const log = createLog(() => storage, sink);
  log.db.debug("d");
  log.db.info("i");
  log.db.warn("w");
  log.db.error("e");
  return lines;
}

describe("logger", () => {
  it.each([
    [null, ["debug", "info", "warn", "error"]],
    ["throws", ["debug", "info", "warn", "error"]],
    ["debug", ["debug", "info", "warn", "error"]],
    ["info", ["info", "warn", "error"]],
    ["warn", ["warn", "error"]],
    ["error", ["error"]],
    ["verbose", []],
    ["WARN", []],
  ])("with stored threshold %s writes %j", (stored, levels) => {
    expect(logAllLevels(stored).map((line) => line.split(" ")[0])).toEqual(levels);
  });

  it("prefixes the category label and passes further values through", () => {
    const { lines, sink } = recordingSink();
    const log = createLog(() => null, sink);
    log.sync.info("flushed queue for", "abcdefgh...");
    log.webrtc.warn("rejected invalid chat message from", peer8("0123456789abcdef"));
    expect(lines).toEqual([
      "info [cr-sync] flushed queue for abcdefgh...",
      "warn [webrtc] rejected invalid chat message from 01234567...",
    ]);
  });

  it("reads the threshold once and keeps it until the page reloads", () => {
    const { lines, sink } = recordingSink();
    const storage = storageWith(null);
    const log = createLog(() => storage, sink);
    log.app.info("before");
    storage.setItem(LOG_LEVEL_KEY, "warn");
    log.app.info("still shown");
    expect(lines).toHaveLength(2);
    const reloaded = createLog(() => storage, sink);
    reloaded.app.info("hidden after reload");
    expect(lines).toHaveLength(2);
  });
});
