// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import type { NotificationPlatform } from "./notification-platform";
import { NOTIFICATIONS_KEY, Notifier } from "./notifier";

/** The web view's notification facility, which Node lacks; Chromium's own is exercised end to end. */
function platform(state: NotificationPermission, options: { focused?: boolean; host?: boolean; answer?: NotificationPermission } = {}) {
  const shown: string[] = [];
  let requests = 0;
  const facility: NotificationPlatform = {
    permission: () => state,
    requestPermission: async () => {
      requests += 1;
      state = options.answer ?? state;
      return state;
    },
    show: (title, body) => void shown.push(`${title}: ${body}`),
    hostGranted: async () => options.host ?? false,
    windowHasFocus: () => options.focused ?? false,
  };
  return { facility, shown, requests: () => requests };
}

const BOB = "b0b0b0b0".padEnd(64, "0");

beforeEach(() => localStorage.clear());

describe("Notifier", () => {
  it("words the contact notifications, with the peer id's start for a missing name", async () => {
    const { facility, shown } = platform("granted");
    const notifier = new Notifier(facility, null);
    await notifier.notifyContactRequest("Bob", BOB);
    await notifier.notifyContactAccepted("", BOB);
    expect(shown).toEqual(["Contact Request: Bob wants to add you as a contact", "Contact Request Accepted: b0b0b0b0 accepted your contact request"]);
  });

  it("notifies of a message only while the window has no focus; a contact request always", async () => {
    const { facility, shown } = platform("granted", { focused: true });
    const notifier = new Notifier(facility, null);
    await notifier.notifyMessage("Bob", "hi");
    await notifier.notifyContactRequest("Bob", BOB);
    expect(shown).toEqual(["Contact Request: Bob wants to add you as a contact"]);
  });

  it("shows nothing at all when switched off", async () => {
    localStorage.setItem(NOTIFICATIONS_KEY, "false");
    const { facility, shown } = platform("granted");
    const notifier = new Notifier(facility, null);
    await notifier.notifyMessage("Bob", "hi");
    await notifier.notifyContactRequest("Bob", BOB);
    await notifier.notifyContactAccepted("Bob", BOB);
    expect(shown).toEqual([]);
  });

  it.each([
    { state: "default", host: true, answer: "default", requests: 0, shows: true },
    { state: "default", host: false, answer: "granted", requests: 1, shows: true },
    { state: "default", host: false, answer: "denied", requests: 1, shows: false },
    { state: "denied", host: true, answer: "denied", requests: 1, shows: false },
  ] as const)("permission $state with host $host asks $requests time(s)", async ({ state, host, answer, requests, shows }) => {
    const fake = platform(state, { host, answer });
    const notifier = new Notifier(fake.facility, null);
    await notifier.requestNotificationPermission();
    expect(fake.requests()).toBe(requests);
    await notifier.notifyContactRequest("Bob", BOB);
    expect(fake.shown.length > 0).toBe(shows);
  });
});
