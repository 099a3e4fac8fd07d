import { pageStorage, readStored, type KeyValueStorage } from "../lib/web-storage";

export type LogLevel = "debug" | "info" | "warn" | "error";
export type LogCategory = "crypto" | "webrtc" | "sync" | "tofu" | "db" | "file" | "auth" | "discovery" | "dev" | "app";

export interface Logger {
  debug(message: string, ...values: unknown[]): void;
  info(message: string, ...values: unknown[]): void;
  warn(message: string, ...values: unknown[]): void;
  error(message: string, ...values: unknown[]): void;
}

export const LOG_LEVEL_KEY = "quorvale:log-level";

const LEVEL_RANK: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };

const CATEGORY_LABEL: Record<LogCategory, string> = {
  crypto: "crypto",
  webrtc: "webrtc",
  sync: "cr-sync",
  tofu: "tofu",
  db: "db",
  file: "file",
  auth: "auth",
  discovery: "discovery",
  dev: "dev",
  app: "app",
};

export type LogSink = Pick<Console, "debug" | "log" | "warn" | "error">;

function readThreshold(storage: KeyValueStorage | null): number {
  const stored = readStored(LOG_LEVEL_KEY, storage);
  if (stored === null) return LEVEL_RANK.debug;
  // An unrecognised stored level silences everything rather than guessing what was meant.
  return stored in LEVEL_RANK ? LEVEL_RANK[stored as LogLevel] : Number.POSITIVE_INFINITY;
}

/** Builds one logger per category; the threshold is read at the first log call and kept for the page's life. */
export function createLog(storage: () => KeyValueStorage | null, sink: LogSink): Record<LogCategory, Logger> {
  let threshold: number | undefined;
  const enabled = (level: LogLevel) => {
    threshold ??= readThreshold(storage());
    return LEVEL_RANK[level] >= threshold;
  };
  const make = (label: string): Logger => {
    const prefix = `[${label}]`;
    const at =
      (level: LogLevel, write: (...parts: unknown[]) => void) =>
      (message: string, ...values: unknown[]): void => {
        if (enabled(level)) write(prefix, message, ...values);
      };
    return {
      debug: at("debug", (...parts) => sink.debug(...parts)),
      info: at("info", (...parts) => sink.log(...parts)),
      warn: at("warn", (...parts) => sink.warn(...parts)),
      error: at("error", (...parts) => sink.error(...parts)),
    };
  };
  const entries = Object.entries(CATEGORY_LABEL).map(([category, label]) => [category, make(label)]);
  return Object.fromEntries(entries) as Record<LogCategory, Logger>;
}

// Looks the console up on every line so that anything replacing its methods later is honoured.
export const log = createLog(pageStorage, {
  debug: (...parts: unknown[]) => console.debug(...parts),
  log: (...parts: unknown[]) => console.log(...parts),
  warn: (...parts: unknown[]) => console.warn(...parts),
  error: (...parts: unknown[]) => console.error(...parts),
});

/** How peer and group ids appear in log texts: the first 8 characters and an ellipsis. */
export function peer8(id: string): string {
  return `${id.slice(0, 8)}...`;
}
