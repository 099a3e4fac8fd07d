// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clearKnownServers,
  clearPreferredServer,
  getKnownServers,
  getPreferredServer,
  knownServersChanged,
  mergeKnownServers,
  setPreferredServer,
} from "./known-servers";
import { getDeviceId } from "./device-id";
import { setServerUrlOverride } from "./server-config";

const DEFAULT = "wss://primary.example.net";
const stored = () => JSON.parse(localStorage.getItem("quorvale:known-servers") ?? "null") as unknown;

beforeEach(() => {
  localStorage.clear();
  setServerUrlOverride(DEFAULT);
});
afterEach(() => {
  setServerUrlOverride(null);
  vi.restoreAllMocks();
});

describe("getKnownServers", () => {
  it.each([
    ["missing", null],
    ["not JSON", "{nope"],
    ["JSON but not an array", '{"a":1}'],
  ])("treats a %s stored value as empty", (_label, value) => {
    if (value !== null) localStorage.setItem("quorvale:known-servers", value);
    expect(getKnownServers()).toEqual([DEFAULT]);
  });

  it("puts the default first and keeps stored canonical, non-local entries in order", () => {
    localStorage.setItem(
      "quorvale:known-servers",
      JSON.stringify([
        "wss://B.example.net/path",
        42,
        "https://web.example.net",
        "ws://192.168.1.5",
        DEFAULT,
        "ws://a.example.net:8080/",
      ]),
    );
    expect(getKnownServers()).toEqual([DEFAULT, "wss://b.example.net", "ws://a.example.net:8080"]);
  });

  it("keeps a local default server first", () => {
    setServerUrlOverride("ws://localhost:8787/");
    expect(getKnownServers()).toEqual(["ws://localhost:8787"]);
  });
});

describe("mergeKnownServers", () => {
  it("stores new canonical URLs without the default, skipping local, invalid and known ones", () => {
    const info = vi.spyOn(console, "log").mockImplementation(() => {});
    const version = knownServersChanged.version;
    mergeKnownServers([
      "wss://one.example.net:443/x",
      "ws://10.0.0.2",
      "wss://172.20.0.1",
      "ws://[::1]:80",
      "wss://172.32.0.1",
      "ws://",
      `wss://${"a".repeat(260)}`,
      "wss://ONE.example.net",
      DEFAULT,
    ]);
    expect(stored()).toEqual(["wss://one.example.net", "wss://172.32.0.1"]);
    expect(getKnownServers()).toEqual([DEFAULT, "wss://one.example.net", "wss://172.32.0.1"]);
    expect(info).toHaveBeenCalledWith("[discovery]", "known servers: 3 total");
    expect(knownServersChanged.version).toBe(version + 1);
  });

  it("changes and logs nothing when there is nothing new", () => {
    const info = vi.spyOn(console, "log").mockImplementation(() => {});
    const version = knownServersChanged.version;
    mergeKnownServers([DEFAULT, "ws://localhost"]);
    expect(localStorage.getItem("quorvale:known-servers")).toBeNull();
    expect(info).not.toHaveBeenCalled();
    expect(knownServersChanged.version).toBe(version);
  });

  it("stops at 50 servers including the default", () => {
    const info = vi.spyOn(console, "log").mockImplementation(() => {});
    const many = Array.from({ length: 60 }, (_, i) => `wss://s${i}.example.net`);
    mergeKnownServers(many);
    expect(getKnownServers()).toHaveLength(50);
    expect(stored()).toHaveLength(49);

    info.mockClear();
    mergeKnownServers(["wss://late.example.net"]);
    expect(getKnownServers()).not.toContain("wss://late.example.net");
    expect(info).not.toHaveBeenCalled();
  });

  it("is undone by clearKnownServers", () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    mergeKnownServers(["wss://one.example.net"]);
    clearKnownServers();
    expect(getKnownServers()).toEqual([DEFAULT]);
  });
});

describe("preferred server and device id", () => {
  it("stores the canonical form and keeps the previous value for an invalid URL", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    setPreferredServer("wss://Pref.example.net:443/");
    expect(getPreferredServer()).toBe("wss://pref.example.net");
    setPreferredServer("https://pref.example.net");
    expect(getPreferredServer()).toBe("wss://pref.example.net");
    expect(warn).toHaveBeenCalledWith("[discovery]", "invalid preferred server url");
    clearPreferredServer();
    expect(getPreferredServer()).toBeNull();
  });

  it("makes a v4 UUID once and keeps it", () => {
    const id = getDeviceId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(getDeviceId()).toBe(id);
    expect(localStorage.getItem("quorvale:device-id")).toBe(id);
  });
});
