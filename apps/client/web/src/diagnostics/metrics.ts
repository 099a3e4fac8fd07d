import { ChangeNotifier } from "../lib/change-notifier";
import { pageStorage, type KeyValueStorage } from "../lib/web-storage";

export const METRICS_KEY = "quorvale:metrics";
export const METRICS_SAVE_INTERVAL_MS = 300_000;

/** Named counters that only grow, kept across restarts as JSON [name, count] pairs. */
export class Metrics {
  readonly changes = new ChangeNotifier();
  private readonly counters = new Map<string, number>();

  constructor(private readonly storage: () => KeyValueStorage | null) {
    this.load();
  }

  increment(name: string, amount = 1): void {
    this.counters.set(name, (this.counters.get(name) ?? 0) + amount);
    this.changes.notify();
  }

  get(name: string): number {
    return this.counters.get(name) ?? 0;
  }

  /** Storage errors are ignored: counters are a convenience and must never interrupt the caller. */
  save(): void {
    try {
      this.storage()?.setItem(METRICS_KEY, JSON.stringify([...this.counters]));
    } catch {
      // ignored on purpose
    }
  }

  /** Saves every five minutes and when the page goes away. */
  startAutoSave(page: Pick<Window, "addEventListener">): void {
    setInterval(() => this.save(), METRICS_SAVE_INTERVAL_MS);
    page.addEventListener("pagehide", () => this.save());
    page.addEventListener("beforeunload", () => this.save());
  }

  private load(): void {
    try {
      const text = this.storage()?.getItem(METRICS_KEY);
      if (!text) return;
      const pairs: unknown = JSON.parse(text);
      if (!Array.isArray(pairs)) return;
      for (const pair of pairs) {
        if (!Array.isArray(pair) || pair.length !== 2) continue;
        const [name, count] = pair as [unknown, unknown];
        if (typeof name === "string" && typeof count === "number" && Number.isFinite(count)) {
          this.counters.set(name, count);
        }
      }
    } catch {
      this.counters.clear();
    }
  }
}

export const metrics = new Metrics(pageStorage);
if (typeof window !== "undefined") metrics.startAutoSave(window);
