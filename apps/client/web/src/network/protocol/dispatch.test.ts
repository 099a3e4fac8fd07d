import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { metrics } from "../../diagnostics/metrics";
import { dispatchPeerMessage } from "./dispatch";
import { registerPeerHandler } from "./handlers";
import { MAX_ENCRYPTED_TEXT_LENGTH } from "./limits";
import type { MessageContext } from "./message-context";
import type { PeerMessageType } from "./messages";
import { wire } from "./version";

let peerCounter = 0;
/** A fresh 64-hex peer id per use, since rate and repeat state is shared for the whole run. */
function newPeer(): string {
  peerCounter += 1;
  return peerCounter.toString(16).padStart(64, "0");
}

const handled: { type: string; peerId: string; message: unknown }[] = [];
const callSignals: unknown[] = [];
let warnings: string[] = [];

const ALL_TYPES: PeerMessageType[] = [
  "chat", "message-delivered", "message-read", "message-reaction", "message-edit", "message-deleted", "typing",
  "set-disappearing-timer", "contact-request", "contact-response", "key-exchange", "key-rotated", "group-invite",
  "group-member-removed", "group-leave", "sync-request", "sync-response", "cr-sync-request", "cr-sync-response",
  "cr-sync-push", "file-offer", "file-accept", "file-chunk", "dir-offer", "file-request", "resume-transfer",
  "resume-accept", "resume-reject", "file-ack", "call-offer", "call-answer", "call-end", "screen-share", "presence", "known-servers",
];

beforeAll(() => {
  for (const type of ALL_TYPES) {
    registerPeerHandler(type, (_context, peerId, message) => void handled.push({ type, peerId, message }));
  }
});

beforeEach(() => {
  handled.length = 0;
  callSignals.length = 0;
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((...parts: unknown[]) => void warnings.push(parts.slice(1).join(" ")));
});

afterEach(() => vi.restoreAllMocks());

function contextFor(localPeerId: string | null = null): MessageContext {
  return { localPeerId, onCallSignal: (_peer, message) => void callSignals.push(message) };
}

async function deliver(peerId: string, message: unknown, context = contextFor()) {
  const rejectedBefore = metrics.get("webrtc.rejected");
  const limitedBefore = metrics.get("webrtc.rate_limited");
  const handledBefore = handled.length;
  const warningsBefore = warnings.length;
  await dispatchPeerMessage(context, peerId, typeof message === "string" ? message : JSON.stringify(message));
  return {
    handled: handled.slice(handledBefore).map((h) => h.message),
    warnings: warnings.slice(warningsBefore),
    rejected: metrics.get("webrtc.rejected") - rejectedBefore,
    rateLimited: metrics.get("webrtc.rate_limited") - limitedBefore,
  };
}

const KEY = "ab".repeat(32);
const chat = (over: Record<string, unknown> = {}) => ({
  id: "01J0000000000000000000000A",
  senderPeerId: "s".repeat(64),
  senderName: "Ann",
  recipientPeerId: "r".repeat(64),
  body: "hi",
  timestamp: 1_700_000_000_000,
  encrypted: false,
  messageType: "text",
  ...over,
});

// [label, message, expected warning text (null: dropped silently, undefined: accepted)]
const CASES: [string, Record<string, unknown>, string | null | undefined][] = [
  ["chat ok", { type: "chat", message: chat() }, undefined],
  ["chat not an object", { type: "chat", message: "x" }, "rejected invalid chat message from"],
  ["chat empty id", { type: "chat", message: chat({ id: "" }) }, "rejected invalid chat message from"],
  ["chat missing recipient", { type: "chat", message: chat({ recipientPeerId: undefined }) }, "rejected invalid chat message from"],
  ["chat numeric senderName", { type: "chat", message: chat({ senderName: 5 }) }, "rejected invalid chat message from"],
  ["chat empty senderName", { type: "chat", message: chat({ senderName: "" }) }, undefined],
  ["chat 5000-char body", { type: "chat", message: chat({ body: "x".repeat(5000) }) }, undefined],
  ["chat 5001-char body", { type: "chat", message: chat({ body: "x".repeat(5001) }) }, "rejected invalid chat message from"],
  ["chat encrypted body at hex bound", { type: "chat", message: chat({ encrypted: true, body: "a".repeat(MAX_ENCRYPTED_TEXT_LENGTH) }) }, undefined],
  ["chat encrypted body over bound", { type: "chat", message: chat({ encrypted: true, body: "a".repeat(MAX_ENCRYPTED_TEXT_LENGTH + 1) }) }, "rejected invalid chat message from"],
  ["chat 'true' string is not encrypted", { type: "chat", message: chat({ encrypted: "true", body: "a".repeat(5001) }) }, "rejected invalid chat message from"],
  ["chat timestamp text", { type: "chat", message: chat({ timestamp: "1" }) }, "rejected invalid chat message from"],
  ["chat fractional timestamp", { type: "chat", message: chat({ timestamp: 1.5 }) }, "rejected invalid chat message from"],
  ["delivered ok", { type: "message-delivered", messageIds: ["a", "b"] }, undefined],
  ["delivered 1000 ids", { type: "message-delivered", messageIds: Array(1000).fill("a") }, undefined],
  ["delivered 1001 ids", { type: "message-delivered", messageIds: Array(1001).fill("a") }, null],
  ["read non-string id", { type: "message-read", messageIds: ["a", 3] }, null],
  ["reaction 32-unit emoji", { type: "message-reaction", messageId: "m", emoji: "e".repeat(32), action: "add" }, undefined],
  ["reaction 33-unit emoji", { type: "message-reaction", messageId: "m", emoji: "e".repeat(33), action: "add" }, null],
  ["reaction empty emoji", { type: "message-reaction", messageId: "m", emoji: "", action: "add" }, null],
  ["reaction empty id", { type: "message-reaction", messageId: "", emoji: "👍", action: "add" }, null],
  ["edit ok", { type: "message-edit", messageId: "m", newBody: "new", encrypted: false }, undefined],
  ["edit body too long", { type: "message-edit", messageId: "m", newBody: "x".repeat(5001), encrypted: false }, null],
  ["edit encrypted long body", { type: "message-edit", messageId: "m", newBody: "a".repeat(10_000), encrypted: true }, undefined],
  ["deleted not a list", { type: "message-deleted", messageIds: "m" }, null],
  ["typing ok", { type: "typing", isTyping: true }, undefined],
  ["typing text flag", { type: "typing", isTyping: "yes" }, null],
  ["timer ok", { type: "set-disappearing-timer", duration: 0 }, undefined],
  ["timer negative", { type: "set-disappearing-timer", duration: -1 }, "rejected invalid set-disappearing-timer from"],
  ["timer text", { type: "set-disappearing-timer", duration: "5" }, "rejected invalid set-disappearing-timer from"],
  ["contact-request ok", { type: "contact-request", displayName: "A".repeat(50) }, undefined],
  ["contact-request empty", { type: "contact-request", displayName: "" }, "rejected contact-request with empty displayName from"],
  ["contact-request 51", { type: "contact-request", displayName: "A".repeat(51) }, "rejected contact-request with empty displayName from"],
  ["contact-response empty name", { type: "contact-response", accepted: true, displayName: "" }, undefined],
  ["contact-response 51", { type: "contact-response", accepted: true, displayName: "A".repeat(51) }, "rejected contact-response with invalid displayName from"],
  ["key-exchange ok", { type: "key-exchange", x25519PublicKey: KEY.toUpperCase(), signature: "00" }, undefined],
  ["key-exchange short key", { type: "key-exchange", x25519PublicKey: "ab", signature: "00" }, "rejected invalid key-exchange from"],
  ["key-exchange no signature", { type: "key-exchange", x25519PublicKey: KEY, signature: "" }, "rejected invalid key-exchange from"],
  ["group-invite clear key", { type: "group-invite", group: { id: "g", name: "G", members: ["a"] }, groupKey: KEY }, undefined],
  ["group-invite no name", { type: "group-invite", group: { id: "g", name: "", members: [] } }, "rejected invalid group invite from"],
  ["group-invite 257 members", { type: "group-invite", group: { id: "g", name: "G", members: Array(257).fill("a") } }, "rejected invalid group invite from"],
  ["group-invite numeric sealed key", { type: "group-invite", group: { id: "g", name: "G", members: [] }, encryptedGroupKey: 5 }, "rejected invalid group invite from"],
  ["member-removed ok", { type: "group-member-removed", groupId: "g", removedPeerId: "p" }, undefined],
  ["member-removed empty", { type: "group-member-removed", groupId: "g", removedPeerId: "" }, "rejected invalid group-member-removed from"],
  ["group-leave empty", { type: "group-leave", groupId: "" }, "rejected invalid group-leave from"],
  ["sync-response too many", { type: "sync-response", messages: Array(2001).fill(0) }, "rejected invalid sync-response from"],
  ["sync-response not a list", { type: "sync-response", messages: {} }, "rejected invalid sync-response from"],
  ["cr-sync-request fractional", { type: "cr-sync-request", siteId: "ab", sinceVersion: 1.5 }, "rejected invalid cr-sync-request from"],
  ["cr-sync-response not a list", { type: "cr-sync-response", changes: {} }, "rejected invalid cr-sync-response from"],
  ["file-offer ok", { type: "file-offer", fileId: "f", fileName: "a.txt", fileSize: 1 }, undefined],
  ["file-offer size 0", { type: "file-offer", fileId: "f", fileName: "a.txt", fileSize: 0 }, "rejected invalid file-offer from"],
  ["file-accept empty", { type: "file-accept", fileId: "" }, "rejected invalid file-accept from"],
  ["file-chunk ok", { type: "file-chunk", fileId: "f", chunkIndex: 0, totalChunks: 1, data: "" }, undefined],
  ["file-chunk fractional index", { type: "file-chunk", fileId: "f", chunkIndex: 0.5, totalChunks: 1, data: "" }, "rejected invalid file-chunk from"],
  ["dir-offer ok", { type: "dir-offer", dirId: "d", dirName: "D", files: [{ name: "a", size: 0 }] }, undefined],
  ["dir-offer negative size", { type: "dir-offer", dirId: "d", dirName: "D", files: [{ name: "a", size: -1 }] }, "rejected invalid dir-offer from"],
  ["dir-offer nameless entry", { type: "dir-offer", dirId: "d", dirName: "D", files: [{ size: 1 }] }, "rejected invalid dir-offer from"],
  ["file-request empty", { type: "file-request", dirId: "d", fileName: "" }, "rejected invalid file-request from"],
  ["resume-transfer ok", { type: "resume-transfer", fileId: "f", fileName: "n", fileSize: 9, fileHash: "", receivedChunks: 0, totalChunks: 1 }, undefined],
  ["resume-transfer 0 chunks", { type: "resume-transfer", fileId: "f", fileName: "n", fileSize: 9, fileHash: "", receivedChunks: 0, totalChunks: 0 }, "rejected invalid resume-transfer from"],
  ["resume-transfer no hash", { type: "resume-transfer", fileId: "f", fileName: "n", fileSize: 9, receivedChunks: 0, totalChunks: 1 }, "rejected invalid resume-transfer from"],
  ["resume-accept text start", { type: "resume-accept", fileId: "f", startChunk: "1" }, "rejected invalid resume-accept from"],
  ["resume-reject empty id", { type: "resume-reject", fileId: "", reason: "no-state" }, "rejected invalid resume-reject from"],
  ["file-ack ok", { type: "file-ack", fileId: "f", nextChunk: 3200 }, undefined],
  ["file-ack negative", { type: "file-ack", fileId: "f", nextChunk: -1 }, "rejected invalid file-ack from"],
  ["file-ack text count", { type: "file-ack", fileId: "f", nextChunk: "7" }, "rejected invalid file-ack from"],
  ["call-offer passes to call logic", { type: "call-offer", mediaType: "audio" }, undefined],
  ["presence busy", { type: "presence", status: "busy" }, null],
  ["known-servers ok", { type: "known-servers", urls: ["wss://a.example"] }, undefined],
  ["known-servers 101", { type: "known-servers", urls: Array(101).fill("wss://a.example") }, null],
  ["known-servers non-string", { type: "known-servers", urls: [1] }, null],
  ["unknown type", { type: "teleport" }, "rejected unknown message type from"],
  ["prototype name as type", { type: "constructor" }, "rejected unknown message type from"],
  ["no type", { body: "x" }, "rejected message without type from"],
  ["empty type", { type: "" }, "rejected message without type from"],
];

describe("dispatchPeerMessage checks", () => {
  it.each(CASES)("%s", async (_label, message, expected) => {
    const peer = newPeer();
    const outcome = await deliver(peer, message);
    if (expected === undefined) {
      expect(outcome.handled).toHaveLength(1);
      expect(outcome.rejected).toBe(0);
      expect(outcome.warnings).toEqual([]);
    } else if (expected === null) {
      expect(outcome).toEqual({ handled: [], warnings: [], rejected: 0, rateLimited: 0 });
    } else {
      expect(outcome.handled).toEqual([]);
      expect(outcome.rejected).toBe(1);
      expect(outcome.warnings).toEqual([`${expected} ${peer.slice(0, 8)}...`]);
    }
  });

  it("reads lenient fields before the handler sees them", async () => {
    const peer = newPeer();
    const cases: [Record<string, unknown>, Record<string, unknown>][] = [
      [{ type: "message-reaction", messageId: "m1", emoji: "x", action: "like" }, { action: "add" }],
      [{ type: "resume-reject", fileId: "f", reason: "bored" }, { reason: "unknown" }],
      [{ type: "contact-response", accepted: "yes", displayName: "B" }, { accepted: null, displayName: "B" }],
      [{ type: "message-edit", messageId: "m9", newBody: "b", encrypted: "yes" }, { encrypted: false }],
    ];
    for (const [message, expected] of cases) {
      const outcome = await deliver(peer, message);
      expect(outcome.handled[0]).toMatchObject(expected);
    }
    const kx = await deliver(peer, { type: "key-exchange", x25519PublicKey: KEY, signature: "s", appVersion: 7 });
    expect(kx.handled[0]).not.toHaveProperty("appVersion");
  });

  it("passes a transfer's flow-control window only when it is a chunk count a file can have", async () => {
    const peer = newPeer();
    const accept = (window: unknown) => ({ type: "file-accept", fileId: "f", window });
    const resume = (window: unknown) => ({ type: "resume-accept", fileId: "f", startChunk: 2, window });
    const cases: [Record<string, unknown>, Record<string, unknown>][] = [
      [accept(128), { type: "file-accept", fileId: "f", window: 128 }],
      [accept(3200), { type: "file-accept", fileId: "f", window: 3200 }],
      [accept(3201), { type: "file-accept", fileId: "f" }],
      [accept(0), { type: "file-accept", fileId: "f" }],
      [accept("128"), { type: "file-accept", fileId: "f" }],
      [accept(1.5), { type: "file-accept", fileId: "f" }],
      [resume(64), { type: "resume-accept", fileId: "f", startChunk: 2, window: 64 }],
      [resume(null), { type: "resume-accept", fileId: "f", startChunk: 2 }],
      [{ type: "file-offer", fileId: "f", fileName: "a", fileSize: 1, acks: true }, { type: "file-offer", fileId: "f", fileName: "a", fileSize: 1, acks: true }],
      [{ type: "file-offer", fileId: "f", fileName: "a", fileSize: 1, acks: "yes" }, { type: "file-offer", fileId: "f", fileName: "a", fileSize: 1 }],
    ];
    for (const [message, expected] of cases) {
      const outcome = await deliver(peer, message);
      expect(outcome.handled[0]).toEqual(expected);
    }
  });

  it("keeps only the valid entries of a sync-response", async () => {
    const outcome = await deliver(newPeer(), {
      type: "sync-response",
      messages: [chat({ id: "A" }), chat({ id: "" }), "junk", chat({ id: "B", body: "x".repeat(5001) }), chat({ id: "C" })],
    });
    const messages = (outcome.handled[0] as { messages: { id: string }[] }).messages;
    expect(messages.map((m) => m.id)).toEqual(["A", "C"]);
  });

  it("refuses a sync-request for someone else's conversation", async () => {
    const peer = newPeer();
    const own = await deliver(peer, { type: "sync-request", conversationWith: peer, knownIds: [] });
    const other = await deliver(peer, { type: "sync-request", conversationWith: newPeer(), knownIds: [] });
    const tooMany = await deliver(peer, { type: "sync-request", conversationWith: peer, knownIds: Array(5001).fill("a") });
    expect(own.handled).toHaveLength(1);
    expect([other.rejected, tooMany.rejected]).toEqual([1, 1]);
  });

  it("reads the paging fields of catch-up and replication, refusing a range or cursor of the wrong type", async () => {
    const peer = newPeer();
    const request = { type: "sync-request", conversationWith: peer, knownIds: ["b"] };
    const paged = await deliver(peer, { ...request, after: "a", until: "c" });
    expect(paged.handled[0]).toEqual({ ...request, after: "a", until: "c" });
    for (const wrong of [{ after: 5 }, { until: "" }]) expect((await deliver(peer, { ...request, ...wrong })).rejected).toBe(1);

    const answer = await deliver(peer, { type: "sync-response", messages: [], after: "a", until: 7, more: "yes" });
    expect(answer.handled[0]).toEqual({ type: "sync-response", messages: [], after: "a", more: false });

    const self = newPeer();
    const resume = await deliver(self, { type: "cr-sync-request", siteId: "ab", sinceVersion: 3, sinceSeq: 9 }, contextFor(self));
    expect(resume.handled[0]).toEqual({ type: "cr-sync-request", siteId: "ab", sinceVersion: 3, sinceSeq: 9 });
    const fractional = await deliver(self, { type: "cr-sync-request", siteId: "ab", sinceVersion: 3, sinceSeq: 0.5 }, contextFor(self));
    expect(fractional.rejected).toBe(1);
    const page = { type: "cr-sync-response", changes: [], dbVersion: 0, siteId: "CD", sinceVersion: 3, sinceSeq: "9", more: true };
    expect((await deliver(self, page, contextFor(self))).handled[0]).toEqual({
      type: "cr-sync-response",
      changes: [],
      siteId: "CD",
      sinceVersion: 3,
      more: true,
    });
  });

  it("acts on replication messages only from a device of the same identity", async () => {
    const self = newPeer();
    const messages = [
      { type: "cr-sync-request", siteId: "ab", sinceVersion: 0 },
      { type: "cr-sync-response", changes: [], dbVersion: 0 },
      { type: "cr-sync-push" },
    ];
    for (const message of messages) {
      expect((await deliver(self, message, contextFor(self))).handled).toHaveLength(1);
      expect(await deliver(newPeer(), message, contextFor(self))).toMatchObject({ handled: [], rejected: 0 });
      expect(await deliver(self, message, contextFor(null))).toMatchObject({ handled: [], rejected: 0 });
    }
  });

  it("checks that a key rotation comes from the old key's owner", async () => {
    const peer = newPeer();
    const ok = await deliver(peer, { type: "key-rotated", oldPublicKey: peer.toUpperCase(), newPublicKey: KEY, signature: "s" });
    expect(ok.handled).toHaveLength(1);
    const other = "cd".repeat(32);
    const bad = await deliver(peer, { type: "key-rotated", oldPublicKey: other, newPublicKey: KEY, signature: "s" });
    expect(bad.rejected).toBe(1);
    expect(bad.warnings).toEqual([`rejected key-rotated: sender ${peer.slice(0, 8)}... does not match oldPublicKey cdcdcdcd`]);
  });

  it("names the peer inside the sentence for a malformed clear group key", async () => {
    const peer = newPeer();
    const outcome = await deliver(peer, { type: "group-invite", group: { id: "g", name: "G", members: [] }, groupKey: "zz" });
    expect(outcome.warnings).toEqual([`rejected invalid group key format from ${peer.slice(0, 8)}...`]);
    expect(outcome.rejected).toBe(1);
  });
});

describe("dispatchPeerMessage envelope", () => {
  it.each([
    ["524288 ASCII characters", 524_288, "a", true],
    ["524289 ASCII characters", 524_289, "a", false],
    ["262144 two-byte characters", 262_144, "é", true],
    ["262145 two-byte characters", 262_145, "é", false],
    ["174762 three-byte characters", 174_762, "€", true],
    ["174763 three-byte characters", 174_763, "€", false],
    ["131072 surrogate pairs", 131_072, "😀", true],
    ["131073 surrogate pairs", 131_073, "😀", false],
  ])("size check: %s", async (_label, count, char, passes) => {
    // Not JSON: a text that passes the size check fails at parsing instead.
    const peer = newPeer();
    const outcome = await deliver(peer, char.repeat(count));
    expect(outcome.rejected).toBe(1);
    const reason = passes ? "invalid message from" : "rejected oversized message from";
    expect(outcome.warnings[0]!.startsWith(`${reason} ${peer.slice(0, 8)}...`)).toBe(true);
  });

  it("handles a valid message of exactly the size limit", async () => {
    const head = JSON.stringify({ type: "typing", isTyping: true, pad: "" });
    const text = `${head.slice(0, -2)}${"a".repeat(524_288 - head.length)}"}`;
    expect(text.length).toBe(524_288);
    expect((await deliver(newPeer(), text)).handled).toHaveLength(1);
  });

  it.each([
    ["absent", undefined, []],
    ["1", 1, []],
    ["2", 2, ["peer PEER8 uses protocol v2 (we support v1)"]],
  ])("processes a message whose v is %s", async (_label, v, expectedWarnings) => {
    const peer = newPeer();
    const outcome = await deliver(peer, { type: "typing", isTyping: true, v });
    expect(outcome.handled).toHaveLength(1);
    expect(outcome.warnings).toEqual(expectedWarnings.map((w) => w.replace("PEER8", `${peer.slice(0, 8)}...`)));
  });

  it.each([
    ["not JSON", "{nope", "invalid message from"],
    ["a JSON number", "5", "rejected message without type from"],
    ["JSON null", "null", "rejected message without type from"],
  ])("rejects a text that is %s", async (_label, text, warning) => {
    const peer = newPeer();
    const outcome = await deliver(peer, text);
    expect(outcome.rejected).toBe(1);
    expect(outcome.warnings[0]!.startsWith(`${warning} ${peer.slice(0, 8)}...`)).toBe(true);
  });

  it("counts a throwing handler as rejected and keeps going", async () => {
    const remove = registerPeerHandler("group-leave", () => {
      throw new Error("boom");
    });
    try {
      const peer = newPeer();
      const outcome = await deliver(peer, { type: "group-leave", groupId: "g" });
      expect(outcome.rejected).toBe(1);
      expect(outcome.warnings[0]).toMatch(new RegExp(`^invalid message from ${peer.slice(0, 8)}\\.\\.\\. Error: boom`));
    } finally {
      remove();
      registerPeerHandler("group-leave", (_c, peerId, message) => void handled.push({ type: "group-leave", peerId, message }));
    }
  });

  it("wire stamps the version and the dispatcher reads it back", async () => {
    const text = wire({ type: "typing", isTyping: false });
    expect(JSON.parse(text)).toEqual({ type: "typing", isTyping: false, v: 1 });
    expect((await deliver(newPeer(), text)).handled).toEqual([{ type: "typing", isTyping: false }]);
  });
});

describe("dispatchPeerMessage rate limits and repeats", () => {
  it("drops the 21st typing of one peer in a window but not another peer's", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 1_000_000 });
    try {
      const peer = newPeer();
      for (let i = 0; i < 20; i++) expect((await deliver(peer, { type: "typing", isTyping: true })).handled).toHaveLength(1);
      const limited = await deliver(peer, { type: "typing", isTyping: true });
      expect(limited).toEqual({ handled: [], warnings: [], rejected: 0, rateLimited: 1 });
      expect((await deliver(newPeer(), { type: "typing", isTyping: true })).handled).toHaveLength(1);
      vi.setSystemTime(1_001_000);
      expect((await deliver(peer, { type: "typing", isTyping: true })).handled).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shares one call window across call types, but hands voice signalling over regardless", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 2_000_000 });
    try {
      const peer = newPeer();
      for (let i = 0; i < 5; i++) await deliver(peer, { type: "call-offer", mediaType: "audio" });
      for (let i = 0; i < 5; i++) await deliver(peer, { type: "call-end" });
      expect((await deliver(peer, { type: "call-end" })).rateLimited).toBe(1);
      expect((await deliver(peer, { type: "screen-share", sharing: true })).rateLimited).toBe(1);
      await deliver(peer, { type: "voice-sdp", sdp: "x", sdpType: "offer", v: 1 });
      await deliver(peer, { type: "voice-ice", candidate: "c", mid: "0", v: 9 });
      expect(callSignals).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("applies the rate limit before the field checks", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 3_000_000 });
    try {
      const peer = newPeer();
      for (let i = 0; i < 10; i++) await deliver(peer, { type: "set-disappearing-timer", duration: 1000 });
      const invalidButLimited = await deliver(peer, { type: "set-disappearing-timer", duration: -5 });
      expect(invalidButLimited).toEqual({ handled: [], warnings: [], rejected: 0, rateLimited: 1 });
    } finally {
      vi.useRealTimers();
    }
  });

  it("suppresses a repeated reaction, edit or deleted id, keyed per peer", async () => {
    const peer = newPeer();
    const other = newPeer();
    const add = { type: "message-reaction", messageId: "m1", emoji: "👍", action: "add" };
    expect((await deliver(peer, add)).handled).toHaveLength(1);
    expect((await deliver(peer, { ...add, action: "remove" })).handled).toHaveLength(1);
    expect((await deliver(peer, { ...add, action: "like" })).handled).toEqual([]);
    expect((await deliver(other, add)).handled).toHaveLength(1);

    const edit = { type: "message-edit", messageId: "m1", newBody: "v2", encrypted: false };
    expect((await deliver(peer, edit)).handled).toHaveLength(1);
    expect((await deliver(peer, edit)).handled).toEqual([]);
    expect((await deliver(peer, { ...edit, newBody: "v3" })).handled).toHaveLength(1);

    expect((await deliver(peer, { type: "message-deleted", messageIds: ["d1", "d2"] })).handled).toHaveLength(1);
    const again = await deliver(peer, { type: "message-deleted", messageIds: ["d2", "d3"] });
    expect(again.handled).toEqual([{ type: "message-deleted", messageIds: ["d3"] }]);
    expect((await deliver(peer, { type: "message-deleted", messageIds: ["d1"] })).handled).toEqual([]);
  });

  it("checks fields before recording a repeat, so an invalid reaction does not block the valid one", async () => {
    const peer = newPeer();
    await deliver(peer, { type: "message-reaction", messageId: "", emoji: "x", action: "add" });
    expect((await deliver(peer, { type: "message-reaction", messageId: "m", emoji: "x", action: "add" })).handled).toHaveLength(1);
  });
});
