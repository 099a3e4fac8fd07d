import { afterEach, describe, expect, it } from "vitest";
import { memoryStorage } from "../../lib/test-storage";
import { setIceServers } from "../../network/ice-server-list";
import { botVoiceConfig } from "./bot-voice";
import { BOT_VOICE_STUN_KEY } from "./call-media";

afterEach(() => setIceServers([]));

describe("the bot voice connection's ICE servers", () => {
  it.each([
    ["nothing set contacts no server", {}, {}],
    ["a configured STUN server", { [BOT_VOICE_STUN_KEY]: " stun:stun.example.org:3478 " }, { iceServers: [{ urls: "stun:stun.example.org:3478" }] }],
    ["a setting that is no STUN address is ignored", { [BOT_VOICE_STUN_KEY]: "http://example.org" }, {}],
  ])("%s", (_case, stored, expected) => {
    expect(botVoiceConfig(memoryStorage(stored))).toEqual(expected);
  });

  it("prefers the servers the signaling server handed out", () => {
    setIceServers([{ urls: "turn:relay.example.org", username: "u", credential: "c" }]);
    expect(botVoiceConfig(memoryStorage({ [BOT_VOICE_STUN_KEY]: "stun:stun.example.org" })).iceServers).toEqual([
      { urls: "turn:relay.example.org", username: "u", credential: "c" },
    ]);
  });
});
