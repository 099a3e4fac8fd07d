import { describe, expect, it } from "vitest";
import { dayLabel, sameDay } from "./day-label";

// Local times, so that the labels hold in any time zone the tests run in.
const at = (year: number, month: number, day: number, hour = 12, minute = 0) => new Date(year, month - 1, day, hour, minute).getTime();
const NOW = at(2024, 3, 14, 9, 30); // a Thursday

describe("dayLabel", () => {
  it.each([
    ["earlier today", at(2024, 3, 14, 0, 1), "Today"],
    ["late yesterday", at(2024, 3, 13, 23, 59), "Yesterday"],
    ["just after midnight yesterday", at(2024, 3, 13, 0, 0), "Yesterday"],
    ["two days back", at(2024, 3, 12), "Tuesday"],
    ["six days back", at(2024, 3, 8), "Friday"],
    ["seven days back", at(2024, 3, 7), "March 7"],
    ["this year", at(2024, 1, 2), "January 2"],
    ["an earlier year", at(2023, 12, 31), "December 31, 2023"],
    ["a clock ahead of ours", at(2024, 3, 15), "March 15"],
  ])("%s", (_name, time, label) => {
    expect(dayLabel(time, NOW, "en-US")).toBe(label);
  });
});

describe("sameDay", () => {
  it.each([
    [at(2024, 3, 14, 0, 0), at(2024, 3, 14, 23, 59), true],
    [at(2024, 3, 13, 23, 59), at(2024, 3, 14, 0, 0), false],
    [at(2023, 3, 14), at(2024, 3, 14), false],
  ])("%s and %s: %s", (a, b, same) => {
    expect(sameDay(a, b)).toBe(same);
  });
});
