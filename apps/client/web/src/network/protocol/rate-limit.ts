import { metrics } from "../../diagnostics/metrics";

export type RateKey =
  | "typing"
  | "message-reaction"
  | "message-read"
  | "message-delivered"
  | "call"
  | "presence"
  | "set-disappearing-timer";

/** Messages allowed per peer and key in one window. */
export const RATE_LIMITS: Record<RateKey, number> = {
  typing: 20,
  "message-reaction": 30,
  "message-read": 60,
  "message-delivered": 60,
  call: 10,
  presence: 10,
  "set-disappearing-timer": 10,
};

export const RATE_WINDOW_MS = 1000;
const PRUNE_ABOVE_ENTRIES = 500;
const STALE_WINDOW_MS = 60_000;

interface Window {
  windowStart: number;
  count: number;
}

/** Fixed windows per "{peerId}:{rateKey}"; old windows are pruned only once the map grows large. */
export class RateLimiter {
  private readonly windows = new Map<string, Window>();

  constructor(private readonly clock: () => number = () => Date.now()) {}

  allow(peerId: string, rateKey: RateKey): boolean {
    const now = this.clock();
    const key = `${peerId}:${rateKey}`;
    const entry = this.windows.get(key);
    if (!entry || now - entry.windowStart >= RATE_WINDOW_MS) {
      this.windows.set(key, { windowStart: now, count: 1 });
      if (this.windows.size > PRUNE_ABOVE_ENTRIES) this.prune(now);
      return true;
    }
    if (entry.count >= RATE_LIMITS[rateKey]) {
      metrics.increment("webrtc.rate_limited");
      return false;
    }
    entry.count += 1;
    return true;
  }

  get size(): number {
    return this.windows.size;
  }

  private prune(now: number): void {
    for (const [key, entry] of this.windows) {
      if (now - entry.windowStart > STALE_WINDOW_MS) this.windows.delete(key);
    }
  }
}

const sharedLimiter = new RateLimiter();

/** True when a message under this key may be processed; shared by all peers for the whole run. */
export function allowRate(peerId: string, rateKey: RateKey): boolean {
  return sharedLimiter.allow(peerId, rateKey);
}
