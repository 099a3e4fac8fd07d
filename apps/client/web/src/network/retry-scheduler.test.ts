import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RetryScheduler } from "./retry-scheduler";

const P = "p".repeat(64);

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("RetryScheduler.getDelay", () => {
  it.each([
    [0, 750, 1250],
    [1, 1500, 2500],
    [2, 3000, 5000],
    [3, 6000, 10000],
    [4, 12000, 20000],
    [5, 22500, 37500],
    [20, 22500, 37500],
  ])("attempt %i lies in [%i, %i]", (attempt, low, high) => {
    expect(new RetryScheduler({}, () => 0).getDelay(attempt)).toBe(low);
    expect(new RetryScheduler({}, () => 0.5).getDelay(attempt)).toBe((low + high) / 2);
    const top = new RetryScheduler({}, () => 0.9999999).getDelay(attempt);
    expect(top).toBeLessThanOrEqual(high);
    expect(top).toBeGreaterThan(high - 1);
  });

  it("never goes below zero", () => {
    expect(new RetryScheduler({ baseDelayMs: 0 }, () => 0).getDelay(3)).toBe(0);
  });
});

describe("RetryScheduler.scheduleRetry", () => {
  it("grows the delay across retries until reset, keeping the entry after the callback ran", async () => {
    const scheduler = new RetryScheduler({}, () => 0.5);
    const callback = vi.fn();
    expect(scheduler.scheduleRetry(P, callback)).toBe(true);
    expect(console.log).toHaveBeenCalledWith("[webrtc]", `scheduling retry #1 for pppppppp... in 1000ms`);
    expect(scheduler.hasPending(P)).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(callback).toHaveBeenCalledTimes(1);
    expect(scheduler.hasPending(P)).toBe(false);
    expect(scheduler.isRetrying(P)).toBe(true);
    expect(scheduler.getRetryingPeerIds()).toEqual(new Set([P]));

    scheduler.scheduleRetry(P, callback);
    expect(console.log).toHaveBeenCalledWith("[webrtc]", `scheduling retry #2 for pppppppp... in 2000ms`);
    expect(scheduler.getAttemptCount(P)).toBe(2);

    scheduler.reset(P);
    expect(scheduler.isRetrying(P)).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(callback).toHaveBeenCalledTimes(1);
    scheduler.scheduleRetry(P, callback);
    expect(console.log).toHaveBeenLastCalledWith("[webrtc]", `scheduling retry #1 for pppppppp... in 1000ms`);
  });

  it("replaces a pending timer instead of running both callbacks", async () => {
    const scheduler = new RetryScheduler({}, () => 0.5);
    const first = vi.fn();
    const second = vi.fn();
    scheduler.scheduleRetry(P, first);
    scheduler.scheduleRetry(P, second);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("logs a failing callback and keeps the entry", async () => {
    const scheduler = new RetryScheduler({}, () => 0.5);
    scheduler.scheduleRetry(P, async () => {
      throw new Error("offer failed");
    });
    await vi.advanceTimersByTimeAsync(1000);
    expect(console.error).toHaveBeenCalledWith("[webrtc]", "retry callback failed for pppppppp...:", expect.any(Error));
    expect(scheduler.isRetrying(P)).toBe(true);
  });

  it("refuses once maxRetries is used up and forgets the entry", () => {
    const scheduler = new RetryScheduler({ maxRetries: 2 }, () => 0.5);
    expect(scheduler.scheduleRetry(P, () => {})).toBe(true);
    expect(scheduler.scheduleRetry(P, () => {})).toBe(true);
    expect(scheduler.scheduleRetry(P, () => {})).toBe(false);
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "retry exhausted for pppppppp... (2 attempts)");
    expect(console.warn).toHaveBeenCalledWith("[webrtc]", "retry exhausted for pppppppp...");
    expect(scheduler.isRetrying(P)).toBe(false);
  });

  it("cancel, reset and cancelAll clear timers; on unknown peers they do nothing", async () => {
    const scheduler = new RetryScheduler();
    const callback = vi.fn();
    scheduler.reset("unknown");
    scheduler.cancel("unknown");
    scheduler.scheduleRetry("a", callback);
    scheduler.scheduleRetry("b", callback);
    scheduler.cancel("a");
    expect(scheduler.getRetryingPeerIds()).toEqual(new Set(["b"]));
    scheduler.cancelAll();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(callback).not.toHaveBeenCalled();
    expect(scheduler.getRetryingPeerIds().size).toBe(0);
  });
});
