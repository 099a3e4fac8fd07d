import { describe, expect, it } from "vitest";
import { RATE_LIMITS, RateLimiter, type RateKey } from "./rate-limit";

function limiterAt(start: number) {
  const clock = { now: start };
  return { clock, limiter: new RateLimiter(() => clock.now) };
}

describe("RateLimiter", () => {
  it.each(Object.entries(RATE_LIMITS) as [RateKey, number][])("allows %s up to %d per window", (key, limit) => {
    const { clock, limiter } = limiterAt(10_000);
    const results = Array.from({ length: limit + 1 }, () => limiter.allow("p", key));
    expect(results.filter(Boolean)).toHaveLength(limit);
    expect(results.at(-1)).toBe(false);
    clock.now += 999;
    expect(limiter.allow("p", key)).toBe(false);
    clock.now += 1; // the window is fixed: it ends 1000 ms after it began
    expect(limiter.allow("p", key)).toBe(true);
  });

  it("keeps separate windows per peer and per key", () => {
    const { limiter } = limiterAt(0);
    for (let i = 0; i < 10; i++) limiter.allow("p", "call");
    expect(limiter.allow("p", "call")).toBe(false);
    expect(limiter.allow("q", "call")).toBe(true);
    expect(limiter.allow("p", "presence")).toBe(true);
  });

  it("prunes windows older than a minute only once it holds more than 500", () => {
    const { clock, limiter } = limiterAt(0);
    for (let i = 0; i < 500; i++) limiter.allow(`old${i}`, "typing");
    clock.now = 60_001;
    limiter.allow("fresh0", "typing");
    expect(limiter.size).toBe(1);
    for (let i = 1; i <= 500; i++) limiter.allow(`fresh${i}`, "typing");
    // Over 500 again, but every window is recent: nothing may go.
    expect(limiter.size).toBe(501);
  });
});
