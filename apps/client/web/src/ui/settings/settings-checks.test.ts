import { describe, expect, it } from "vitest";
import { listAudioDevices, type MediaDeviceAccess } from "./audio-devices";
import { isPhoneOrTablet } from "./device-kind";
import { displayNameError, rotationError, stunServerError } from "./settings-checks";

describe("what the settings forms refuse", () => {
  it.each([
    ["", "Name cannot be empty"],
    ["x".repeat(50), null],
    ["x".repeat(51), "Name must be 50 characters or fewer"],
  ])("display name of %s characters", (name, error) => {
    expect(displayNameError(name)).toBe(error);
  });

  const valid = { currentPassword: "old", newUsername: " bob ", newPassword: "12345678", confirmPassword: "12345678" };
  it.each([
    [{}, null],
    [{ currentPassword: "", newUsername: "" }, "Current password is required"],
    [{ newUsername: "   ", newPassword: "short" }, "New username is required"],
    [{ newPassword: "1234567", confirmPassword: "1234567" }, "New password must be at least 8 characters"],
    [{ confirmPassword: "12345679" }, "Passwords do not match"],
  ])("rotation form %j", (change, error) => {
    expect(rotationError({ ...valid, ...change })).toBe(error);
  });

  const notStun = 'Enter a "stun:" address, such as stun:stun.example.org:3478';
  it.each([
    ["", null],
    ["stun:stun.example.org:3478", null],
    ["stuns:stun.example.org", null],
    ["turn:relay.example.org", notStun],
    ["http://example.org", notStun],
    ["stun:", notStun],
    ["stun:two words", notStun],
    [`stun:${"a".repeat(300)}`, notStun],
  ])("bot voice STUN server %j", (address, error) => {
    expect(stunServerError(address)).toBe(error);
  });
});

describe("phone and tablet devices", () => {
  it.each([
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iPhone", 5, true],
    ["Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)", "iPad", 5, true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "MacIntel", 5, true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "MacIntel", 0, false],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Linux x86_64", 10, false],
  ])("%s on %s with %i touch points: %s", (userAgent, platform, maxTouchPoints, expected) => {
    expect(isPhoneOrTablet({ userAgent, platform, maxTouchPoints })).toBe(expected);
  });
});

describe("listing audio devices", () => {
  const device = (kind: MediaDeviceKind, deviceId: string, label: string) => ({ kind, deviceId, label, groupId: "" }) as MediaDeviceInfo;

  it("asks for access once, stops what it got, and names unlabelled devices by their id", async () => {
    let stopped = 0;
    const media: MediaDeviceAccess = {
      getUserMedia: () => Promise.resolve({ getTracks: () => [{ stop: () => (stopped += 1) }] } as unknown as MediaStream),
      enumerateDevices: () =>
        Promise.resolve([
          device("audioinput", "mic-one-0123456789", "Headset"),
          device("audioinput", "abcdef0123456789", ""),
          device("audiooutput", "fedcba9876543210", ""),
          device("videoinput", "cam", "Camera"),
        ]),
    };
    expect(await listAudioDevices(media)).toEqual({
      inputs: [
        { deviceId: "mic-one-0123456789", label: "Headset" },
        { deviceId: "abcdef0123456789", label: "Microphone (abcdef01)" },
      ],
      outputs: [{ deviceId: "fedcba9876543210", label: "Speaker (fedcba98)" }],
    });
    expect(stopped).toBe(1);
  });

  it("gives empty lists when access is refused or listing fails", async () => {
    const refused: MediaDeviceAccess = {
      getUserMedia: () => Promise.reject(new DOMException("denied", "NotAllowedError")),
      enumerateDevices: () => Promise.resolve([device("audioinput", "x", "Mic")]),
    };
    const failing: MediaDeviceAccess = {
      getUserMedia: () => Promise.resolve({ getTracks: () => [] } as unknown as MediaStream),
      enumerateDevices: () => Promise.reject(new Error("gone")),
    };
    for (const media of [refused, failing]) expect(await listAudioDevices(media)).toEqual({ inputs: [], outputs: [] });
  });
});
