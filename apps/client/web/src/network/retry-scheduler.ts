import { log, peer8 } from "../diagnostics/logger";

export interface RetryOptions {
  baseDelayMs: number;
  maxDelayMs: number;
  maxRetries: number;
}

const DEFAULT_OPTIONS: RetryOptions = { baseDelayMs: 1000, maxDelayMs: 30_000, maxRetries: Number.POSITIVE_INFINITY };
/** ±25 % jitter keeps peers that lost each other at once from retrying in lockstep. */
const JITTER = 0.25;

interface RetryEntry {
  attempt: number;
  timer: ReturnType<typeof setTimeout> | null;
}

/** Per-peer jittered exponential back-off. An entry outlives its timer until reset or cancel. */
export class RetryScheduler {
  private readonly options: RetryOptions;
  private readonly entries = new Map<string, RetryEntry>();

  constructor(options: Partial<RetryOptions> = {}, private readonly random: () => number = Math.random) {
    this.options = { ...DEFAULT_OPTIONS, ...options };
  }

  /** Delay for attempt a (from 0): min(base × 2^a, max) ± 25 %, whole milliseconds, never negative. */
  getDelay(attempt: number): number {
    const d = Math.min(this.options.baseDelayMs * 2 ** attempt, this.options.maxDelayMs);
    return Math.max(0, Math.round(d + d * JITTER * (2 * this.random() - 1)));
  }

  /** False when the peer has used up its retries. */
  scheduleRetry(peerId: string, callback: () => void | Promise<void>): boolean {
    const entry = this.entries.get(peerId) ?? { attempt: 0, timer: null };
    if (entry.attempt >= this.options.maxRetries) {
      log.webrtc.warn(`retry exhausted for ${peer8(peerId)} (${this.options.maxRetries} attempts)`);
      this.entries.delete(peerId);
      log.webrtc.warn(`retry exhausted for ${peer8(peerId)}`);
      return false;
    }
    if (entry.timer !== null) clearTimeout(entry.timer);
    const delay = this.getDelay(entry.attempt);
    log.webrtc.info(`scheduling retry #${entry.attempt + 1} for ${peer8(peerId)} in ${delay}ms`);
    entry.timer = setTimeout(() => void this.fire(peerId, entry, callback), delay);
    entry.attempt += 1;
    this.entries.set(peerId, entry);
    return true;
  }

  private async fire(peerId: string, entry: RetryEntry, callback: () => void | Promise<void>): Promise<void> {
    entry.timer = null;
    try {
      await callback();
    } catch (error) {
      log.webrtc.error(`retry callback failed for ${peer8(peerId)}:`, error);
    }
  }

  reset(peerId: string): void {
    this.cancel(peerId);
  }

  cancel(peerId: string): void {
    const entry = this.entries.get(peerId);
    if (!entry) return;
    if (entry.timer !== null) clearTimeout(entry.timer);
    this.entries.delete(peerId);
  }

  cancelAll(): void {
    for (const peerId of [...this.entries.keys()]) this.cancel(peerId);
  }

  hasPending(peerId: string): boolean {
    return (this.entries.get(peerId)?.timer ?? null) !== null;
  }

  isRetrying(peerId: string): boolean {
    return this.entries.has(peerId);
  }

  getAttemptCount(peerId: string): number {
    return this.entries.get(peerId)?.attempt ?? 0;
  }

  getRetryingPeerIds(): Set<string> {
    return new Set(this.entries.keys());
  }
}
