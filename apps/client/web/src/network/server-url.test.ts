import { describe, expect, it } from "vitest";
import { isLocalServerUrl, isValidServerUrl, normaliseServerUrl } from "./server-url";

describe("server URL validation and canonical form", () => {
  it.each([
    ["wss://Signal.Example.COM:443/path/x?q=1#frag", "wss://signal.example.com"],
    ["ws://node.example.org:8080/", "ws://node.example.org:8080"],
    ["ws://node.example.org:80", "ws://node.example.org"],
    ["wss://node.example.org:80", "wss://node.example.org:80"],
    ["ws://user:secret@host.example", "ws://host.example"],
    ["ws://[::1]:9000/a", "ws://[::1]:9000"],
    ["wss://127.0.0.1", "wss://127.0.0.1"],
  ])("%s normalises to %s", (url, canonical) => {
    expect(isValidServerUrl(url)).toBe(true);
    expect(normaliseServerUrl(url)).toBe(canonical);
  });

  it.each([
    ["longer than 256 characters", `wss://${"a".repeat(247)}.com`],
    ["a web scheme", "https://signal.example.com"],
    ["an upper-case scheme", "WSS://signal.example.com"],
    ["an empty host", "ws://"],
    ["no host after the port", "ws://:8080"],
    ["not parseable", "ws://exa mple.com"],
    ["not a string", 42],
  ])("is invalid when %s", (_label, url) => {
    expect(isValidServerUrl(url)).toBe(false);
    expect(normaliseServerUrl(url)).toBeNull();
  });

  it("accepts exactly 256 characters", () => {
    const url = `wss://${"a".repeat(246)}.com`;
    expect(url).toHaveLength(256);
    expect(isValidServerUrl(url)).toBe(true);
  });
});

describe("isLocalServerUrl", () => {
  it.each([
    ["ws://localhost:8787", true],
    ["ws://LOCALHOST", true],
    ["ws://127.0.0.1", true],
    ["ws://[::1]:8787", true],
    ["wss://192.168.1.5", true],
    ["wss://10.0.0.2", true],
    ["wss://172.16.0.1", true],
    ["wss://172.20.0.1", true],
    ["wss://172.31.255.1", true],
    ["wss://172.15.0.1", false],
    ["wss://172.32.0.1", false],
    ["wss://127.0.0.2", false],
    ["wss://signal.example.com", false],
    ["not a url", false],
  ])("%s -> %s", (url, local) => {
    expect(isLocalServerUrl(url)).toBe(local);
  });
});
