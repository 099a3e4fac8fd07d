import { afterEach, describe, expect, it, vi } from "vitest";
import { ACTIVITY_CHECK_MS, AWAY_AFTER_MS, MAX_PEER_PRESENCE, PresenceTracker, peerPresence } from "./presence-tracker";

afterEach(() => vi.useRealTimers());

describe("local presence", () => {
  it("turns away after five minutes without input and online at the next input", () => {
    vi.useFakeTimers();
    const target = new EventTarget();
    const tracker = new PresenceTracker();
    const announced: string[] = [];
    tracker.onLocalPresenceChange((status) => announced.push(status));
    const remove = tracker.installActivityTracking(target);
    expect(tracker.installActivityTracking(target)()).toBeUndefined(); // a second install is a no-op

    vi.advanceTimersByTime(AWAY_AFTER_MS - ACTIVITY_CHECK_MS);
    expect(tracker.getLocalPresence()).toBe("online");
    vi.advanceTimersByTime(ACTIVITY_CHECK_MS);
    expect(tracker.getLocalPresence()).toBe("away");
    target.dispatchEvent(new Event("keydown"));
    expect(tracker.getLocalPresence()).toBe("online");
    expect(announced).toEqual(["away", "online"]);

    remove();
    vi.advanceTimersByTime(2 * AWAY_AFTER_MS);
    expect(tracker.getLocalPresence()).toBe("online");
  });
});

describe("peer presence", () => {
  it("keeps at most the bound, dropping the earliest recorded peer", () => {
    const tracker = new PresenceTracker();
    const ids = Array.from({ length: MAX_PEER_PRESENCE + 1 }, (_, i) => i.toString(16).padStart(64, "0"));
    for (const id of ids) tracker.setPeerPresence(id, "online");
    tracker.setPeerPresence(ids[1]!, "away"); // an update keeps its place
    tracker.setPeerPresence("f".repeat(64), "online");
    expect(tracker.recordedPresence(ids[0]!)).toBeUndefined();
    expect(tracker.recordedPresence(ids[1]!)).toBeUndefined();
    expect(tracker.recordedPresence(ids[2]!)).toBe("online");
  });

  it("notifies for a status change or removal, never for the bot flag alone, and keeps the flag after a close", () => {
    const tracker = new PresenceTracker();
    const peer = "b".repeat(64);
    let changes = 0;
    tracker.changes.subscribe(() => (changes += 1));
    tracker.setPeerPresence(peer, "online", true);
    tracker.setPeerPresence(peer, "online", false);
    tracker.setPeerPresence(peer, "online", true);
    expect(changes).toBe(1);
    tracker.clearPeerPresence(peer);
    tracker.clearPeerPresence(peer);
    expect(changes).toBe(2);
    expect(tracker.isBotPeer(peer)).toBe(true);
  });

  it.each([
    { recorded: "away", reachable: true, reads: "away" },
    { recorded: undefined, reachable: true, reads: "online" },
    { recorded: "away", reachable: false, reads: "offline" },
    { recorded: undefined, reachable: false, reads: "offline" },
  ] as const)("recorded $recorded, reachable $reachable reads $reads", ({ recorded, reachable, reads }) => {
    expect(peerPresence(recorded, reachable)).toBe(reads);
  });
});
