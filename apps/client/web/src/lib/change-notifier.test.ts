import { describe, expect, it } from "vitest";
import { ChangeNotifier } from "./change-notifier";

describe("ChangeNotifier", () => {
  it("raises the version before subscribers run and stops calling after unsubscribe", () => {
    const notifier = new ChangeNotifier();
    const seen: number[] = [];
    const unsubscribe = notifier.subscribe(() => seen.push(notifier.version));
    notifier.notify();
    notifier.notify();
    unsubscribe();
    notifier.notify();
    expect(seen).toEqual([1, 2]);
    expect(notifier.version).toBe(3);
  });

  it("lets a subscriber unsubscribe another during a notification without skipping anyone", () => {
    const notifier = new ChangeNotifier();
    const calls: string[] = [];
    let unsubscribeB = () => {};
    notifier.subscribe(() => {
      calls.push("a");
      unsubscribeB();
    });
    unsubscribeB = notifier.subscribe(() => calls.push("b"));
    notifier.notify();
    notifier.notify();
    expect(calls).toEqual(["a", "b", "a"]);
  });
});
