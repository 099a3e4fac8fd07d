import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TYPING_TIMEOUT_MS, TypingTracker } from "./typing-tracker";

const BOB = "b".repeat(64);
const CAROL = "c".repeat(64);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function tracker(): { typing: TypingTracker; published: ReadonlySet<string>[] } {
  const published: ReadonlySet<string>[] = [];
  const typing: TypingTracker = new TypingTracker(() => published.push(typing.getTypingPeers()));
  return { typing, published };
}

describe("TypingTracker", () => {
  it("shows a peer for 3 s after its last 'typing', each new one starting the time again", () => {
    const { typing, published } = tracker();
    typing.handleTyping(BOB, true);
    vi.advanceTimersByTime(2000);
    typing.handleTyping(BOB, true);
    vi.advanceTimersByTime(TYPING_TIMEOUT_MS - 1);
    expect(typing.getTypingPeers().has(BOB)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(typing.getTypingPeers().has(BOB)).toBe(false);
    // One change in, one out: a repeated "typing" changes nothing the views see.
    expect(published.map((set) => [...set])).toEqual([[BOB], []]);
  });

  it("publishes a fresh set on every change and never touches an earlier one", () => {
    const { typing, published } = tracker();
    typing.handleTyping(BOB, true);
    typing.handleTyping(CAROL, true);
    typing.handleTyping(BOB, false);
    expect(published.map((set) => [...set])).toEqual([[BOB], [BOB, CAROL], [CAROL]]);
    expect(new Set(published).size).toBe(3);
  });

  it.each([
    { name: "says it stopped", end: (typing: TypingTracker) => typing.handleTyping(BOB, false) },
    { name: "its link closes", end: (typing: TypingTracker) => typing.clearPeer(BOB) },
    { name: "the engine goes away", end: (typing: TypingTracker) => typing.destroy() },
  ])("drops the peer at once when it $name, and its timer with it", ({ end }) => {
    const { typing, published } = tracker();
    typing.handleTyping(BOB, true);
    end(typing);
    expect(typing.getTypingPeers().size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(TYPING_TIMEOUT_MS);
    expect(published).toHaveLength(2);
  });
});
