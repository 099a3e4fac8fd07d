import fc from "fast-check";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { metrics } from "../../diagnostics/metrics";
import { dispatchPeerMessage } from "./dispatch";
import { registerPeerHandler } from "./handlers";
import type { MessageContext } from "./message-context";
import type { PeerMessageType } from "./messages";
import { wire } from "./version";

// Any text a peer can send: every outcome must be one of handled, refused with its own warning and the
// counter, or dropped silently where the protocol allows it; nothing may escape the dispatcher.

const KEY = "ab".repeat(32);
const chat = {
  id: "01J0000000000000000000000A",
  senderPeerId: KEY,
  senderName: "Ann",
  recipientPeerId: "cd".repeat(32),
  body: "hi",
  timestamp: 1_700_000_000_000,
  encrypted: false,
  messageType: "text",
};

/** One well-formed message of every type, the starting point of the mutations below. */
const TEMPLATES: Record<PeerMessageType, Record<string, unknown>> = {
  chat: { message: chat },
  "message-delivered": { messageIds: ["a", "b"] },
  "message-read": { messageIds: ["a"] },
  "message-reaction": { messageId: "m", emoji: "👍", action: "add" },
  "message-edit": { messageId: "m", newBody: "new", encrypted: false },
  "message-deleted": { messageIds: ["m"] },
  typing: { isTyping: true },
  "set-disappearing-timer": { duration: 1000 },
  "contact-request": { displayName: "Ann" },
  "contact-response": { accepted: true, displayName: "Bob" },
  "key-exchange": { x25519PublicKey: KEY, signature: "00", appVersion: "1.0.0" },
  "key-rotated": { oldPublicKey: "PEER", newPublicKey: KEY, signature: "00" },
  "group-invite": { group: { id: "g", name: "G", members: ["a"], creatorPeerId: "a" }, groupKey: KEY },
  "group-member-removed": { groupId: "g", removedPeerId: "p" },
  "group-leave": { groupId: "g" },
  "sync-request": { conversationWith: "PEER", knownIds: ["a"], after: "a", until: "z" },
  "sync-response": { messages: [chat], more: true },
  "cr-sync-request": { siteId: "ab", sinceVersion: 0, sinceSeq: 1 },
  "cr-sync-response": { changes: [], dbVersion: 0, siteId: "ab", sinceVersion: 1, more: false },
  "cr-sync-push": {},
  "file-offer": { fileId: "f", fileName: "a.txt", fileSize: 10 },
  "file-accept": { fileId: "f" },
  "file-chunk": { fileId: "f", chunkIndex: 0, totalChunks: 1, data: "AA==" },
  "dir-offer": { dirId: "d", dirName: "D", files: [{ name: "a", size: 1 }] },
  "file-request": { dirId: "d", fileName: "a" },
  "resume-transfer": { fileId: "f", fileName: "a", fileSize: 9, fileHash: "", receivedChunks: 0, totalChunks: 1 },
  "resume-accept": { fileId: "f", startChunk: 0 },
  "resume-reject": { fileId: "f", reason: "no-state" },
  "file-ack": { fileId: "f", nextChunk: 4 },
  "call-offer": { mediaType: "audio" },
  "call-answer": { accepted: true },
  "call-end": {},
  "screen-share": { sharing: true },
  presence: { status: "online", isBot: false },
  "known-servers": { urls: ["wss://a.example"] },
};
const TYPES = Object.keys(TEMPLATES) as PeerMessageType[];

/** Types whose invalid messages the protocol drops without a word. */
const SILENT_TYPES = new Set<string>([
  "message-delivered", "message-read", "message-reaction", "message-edit", "message-deleted", "typing", "presence",
  "known-servers", "cr-sync-request", "cr-sync-response", "cr-sync-push",
]);

/** The warning each type is refused with (besides the generic ones), as "{text} {peer8}" or a full sentence. */
function refusalsOf(type: string, peer: string): string[] {
  const p8 = `${peer.slice(0, 8)}...`;
  const own = new Map([
    ["chat", "rejected invalid chat message from"],
    ["contact-request", "rejected contact-request with empty displayName from"],
    ["contact-response", "rejected contact-response with invalid displayName from"],
    ["group-invite", "rejected invalid group invite from"],
  ]);
  const texts = [own.get(type) ?? `rejected invalid ${type} from`];
  const sentences =
    type === "group-invite"
      ? [`rejected invalid group key format from ${p8}`]
      : type === "key-rotated"
        ? [`rejected key-rotated: sender ${p8} does not match oldPublicKey `]
        : [];
  return [...texts.map((text) => `${text} ${p8}`), ...sentences];
}

type Kind = "str" | "nes" | "int" | "fin" | "bool" | "strs" | "key" | "chat" | "chats" | "list";
/** What the handler of each type may rely on, field by field, whatever the peer sent. */
const SHAPES: Partial<Record<PeerMessageType, Record<string, Kind>>> = {
  chat: { message: "chat" },
  "message-delivered": { messageIds: "strs" },
  "message-read": { messageIds: "strs" },
  "message-reaction": { messageId: "nes", emoji: "nes", action: "nes" },
  "message-edit": { messageId: "nes", newBody: "str", encrypted: "bool" },
  "message-deleted": { messageIds: "strs" },
  typing: { isTyping: "bool" },
  "set-disappearing-timer": { duration: "fin" },
  "contact-request": { displayName: "nes" },
  "contact-response": { displayName: "str" },
  "key-exchange": { x25519PublicKey: "key", signature: "nes" },
  "key-rotated": { oldPublicKey: "key", newPublicKey: "key", signature: "nes" },
  "group-member-removed": { groupId: "nes", removedPeerId: "nes" },
  "group-leave": { groupId: "nes" },
  "sync-request": { conversationWith: "nes", knownIds: "strs" },
  "sync-response": { messages: "chats" },
  "cr-sync-request": { siteId: "nes", sinceVersion: "int" },
  "cr-sync-response": { changes: "list" },
  "file-offer": { fileId: "nes", fileName: "nes", fileSize: "fin" },
  "file-accept": { fileId: "nes" },
  "file-chunk": { fileId: "nes", chunkIndex: "int", totalChunks: "int", data: "str" },
  "dir-offer": { dirId: "nes", dirName: "nes" },
  "file-request": { dirId: "nes", fileName: "nes" },
  "resume-transfer": { fileId: "nes", fileName: "nes", fileSize: "fin", fileHash: "str", receivedChunks: "int", totalChunks: "int" },
  "resume-accept": { fileId: "nes", startChunk: "int" },
  "resume-reject": { fileId: "nes", reason: "nes" },
  "file-ack": { fileId: "nes", nextChunk: "int" },
  presence: { status: "nes" },
  "known-servers": { urls: "strs" },
};

const isChatShape = (value: unknown): boolean => {
  const m = value as Record<string, unknown>;
  return (
    typeof m === "object" && m !== null &&
    ["id", "senderPeerId", "recipientPeerId"].every((name) => typeof m[name] === "string" && m[name].length > 0) &&
    typeof m.senderName === "string" && typeof m.body === "string" && Number.isFinite(m.timestamp)
  );
};

const KIND_CHECKS: Record<Kind, (value: unknown) => boolean> = {
  str: (v) => typeof v === "string",
  nes: (v) => typeof v === "string" && v.length > 0,
  int: (v) => Number.isInteger(v),
  fin: (v) => Number.isFinite(v),
  bool: (v) => typeof v === "boolean",
  strs: (v) => Array.isArray(v) && v.every((e) => typeof e === "string"),
  key: (v) => typeof v === "string" && /^[0-9a-fA-F]{64}$/.test(v),
  chat: isChatShape,
  chats: (v) => Array.isArray(v) && v.every(isChatShape),
  list: (v) => Array.isArray(v),
};

function misshapenFields(type: PeerMessageType, message: Record<string, unknown>): string[] {
  return Object.entries(SHAPES[type] ?? {})
    .filter(([name, kind]) => !KIND_CHECKS[kind](message[name]))
    .map(([name]) => name);
}

const GENERIC = ["rejected message without type from", "rejected unknown message type from", "invalid message from"];

type HandlerMode = "record" | "throw" | "reject";
let handlerMode: HandlerMode = "record";
const handled: { type: string; message: unknown }[] = [];
const callSignals: unknown[] = [];
let warnings: string[] = [];

beforeAll(() => {
  for (const type of [...TYPES]) {
    registerPeerHandler(type, async (_context, _peer, message) => {
      if (handlerMode === "throw") throw new Error("handler failed");
      if (handlerMode === "reject") await Promise.reject(new TypeError("handler rejected"));
      handled.push({ type, message });
    });
  }
});

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation((...parts: unknown[]) => void warnings.push(parts.slice(1).map(String).join(" ")));
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

let peerCounter = 0;
/** A fresh peer per message, so that rate windows and repeat keys of earlier runs never interfere. */
function newPeer(): string {
  peerCounter += 1;
  return `${peerCounter.toString(16).padStart(8, "0")}${"e".repeat(56)}`;
}

interface Outcome {
  handled: { type: string; message: unknown }[];
  warnings: string[];
  rejected: number;
  rateLimited: number;
  calls: number;
}

async function deliver(peer: string, text: string, ownDevice: boolean): Promise<Outcome> {
  handled.length = 0;
  callSignals.length = 0;
  warnings = [];
  const rejectedBefore = metrics.get("webrtc.rejected");
  const limitedBefore = metrics.get("webrtc.rate_limited");
  const context: MessageContext = {
    localPeerId: ownDevice ? peer : "f".repeat(64),
    onCallSignal: (_peer, message) => {
      if (handlerMode === "throw") throw new Error("call signal failed");
      callSignals.push(message);
    },
  };
  // An escaping exception fails the property through this await.
  await dispatchPeerMessage(context, peer, text);
  return {
    handled: [...handled],
    warnings: [...warnings],
    rejected: metrics.get("webrtc.rejected") - rejectedBefore,
    rateLimited: metrics.get("webrtc.rate_limited") - limitedBefore,
    calls: callSignals.length,
  };
}

/** Values that sit near the checks' edges, mixed with arbitrary JSON. */
const edgyValue: fc.Arbitrary<unknown> = fc.oneof(
  fc.jsonValue({ maxDepth: 3 }),
  { weight: 4, arbitrary: fc.constantFrom("", 0.5, -1, "7", null, Number.POSITIVE_INFINITY, [1], { id: 1 }) },
  fc.constantFrom("", "x", KEY, KEY.toUpperCase(), "remove", "add", "online", "away", "no-state", "__proto__", "constructor"),
  fc.constantFrom(0, -1, 1.5, 1e308, -0, Number.MAX_SAFE_INTEGER + 2, 2 ** 31),
  fc.constantFrom(true, false, null, [], {}),
  fc.array(fc.string({ maxLength: 4 }), { maxLength: 4 }),
  fc.string({ minLength: 4990, maxLength: 5010 }),
  fc.constant({ ...chat, id: "" }),
  fc.constant([chat, { ...chat, body: 5 }, "junk"]),
);

/** A template of the type with some of its own fields replaced or removed, and perhaps a stray one added. */
function mutatedMessage(type: PeerMessageType): fc.Arbitrary<Record<string, unknown>> {
  const names = Object.keys(TEMPLATES[type]);
  const stray = fc.constantFrom("v", "__proto__", "type", "extra");
  const fieldName = names.length > 0 ? fc.oneof({ weight: 4, arbitrary: fc.constantFrom(...names) }, stray) : stray;
  return fc
    .record({
      replace: fc.dictionary(fieldName, edgyValue, { maxKeys: 2 }),
      remove: fc.array(fieldName, { maxLength: 1 }),
    })
    .map(({ replace, remove }) => {
      const message: Record<string, unknown> = { ...TEMPLATES[type], ...replace, type };
      for (const name of remove) if (name !== "type") delete message[name];
      return message;
    });
}

/** Any text: random JSON, random characters, or a mutated message of a known type. */
const anyText = fc.oneof(
  fc.jsonValue().map((value) => JSON.stringify(value)),
  fc.string({ maxLength: 40 }),
  fc.record({ type: fc.oneof(fc.string({ maxLength: 12 }), fc.constantFrom("voice-sdp", "voice-ice", "hasOwnProperty")), rest: fc.jsonValue({ maxDepth: 2 }) })
    .map(({ type, rest }) => JSON.stringify({ ...(typeof rest === "object" && rest !== null && !Array.isArray(rest) ? rest : {}), type })),
  { weight: 3, arbitrary: fc.constantFrom(...TYPES).chain(mutatedMessage).map((message) => JSON.stringify(message)) },
);

/** The template stands in "PEER" for the sender's own id where a check compares the two. */
const withPeer = (text: string, peer: string) => text.replaceAll('"PEER"', JSON.stringify(peer));

function typeOf(text: string): unknown {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as { type?: unknown }).type : undefined;
  } catch {
    return undefined;
  }
}

const versionWarning = (line: string) => / uses protocol v.+ \(we support v1\)$/.test(line);

describe("dispatchPeerMessage on arbitrary input", () => {
  afterAll(() => {
    handlerMode = "record";
  });

  it("handles, refuses with the type's own warning and one count, or drops silently where allowed", async () => {
    const prototypeKeys = Object.getOwnPropertyNames(Object.prototype).sort();
    await fc.assert(
      fc.asyncProperty(anyText, fc.boolean(), fc.constantFrom<HandlerMode>("record", "record", "throw", "reject"), async (raw, ownDevice, mode) => {
        handlerMode = mode;
        const peer = newPeer();
        const text = withPeer(raw, peer);
        const type = typeOf(text);
        const outcome = await deliver(peer, text, ownDevice);
        const refusals = outcome.warnings.filter((line) => !versionWarning(line));

        expect(outcome.rateLimited).toBe(0);
        expect(outcome.handled.length + outcome.calls).toBeLessThanOrEqual(1);
        if (outcome.handled.length === 1) {
          expect(outcome.handled[0]!.type).toBe(type);
          expect((outcome.handled[0]!.message as { type: unknown }).type).toBe(type);
          expect(misshapenFields(type as PeerMessageType, outcome.handled[0]!.message as Record<string, unknown>)).toEqual([]);
        }
        if (outcome.handled.length + outcome.calls === 1) {
          expect(outcome.rejected).toBe(0);
          expect(refusals).toEqual([]);
        } else if (outcome.rejected === 1) {
          expect(refusals).toHaveLength(1);
          const allowed = [...GENERIC.map((g) => `${g} ${peer.slice(0, 8)}...`), ...(typeof type === "string" ? refusalsOf(type, peer) : [])];
          expect(allowed.some((prefix) => refusals[0]!.startsWith(prefix)), refusals[0]).toBe(true);
        } else {
          expect(outcome.rejected).toBe(0);
          expect(refusals).toEqual([]);
          // Only the types the protocol lets fall silently may end without a word.
          expect(SILENT_TYPES.has(String(type)), `silent drop of ${String(type)}`).toBe(true);
        }
        if (mode !== "record" && outcome.rejected === 1 && refusals[0]!.startsWith("invalid message from")) {
          expect(outcome.handled).toEqual([]);
        }
        expect(Object.getOwnPropertyNames(Object.prototype).sort()).toEqual(prototypeKeys);
      }),
      { numRuns: 400 },
    );
  });

  it.each(TYPES)("hands a %s handler only well-shaped fields, which pass the same checks again unchanged", async (type) => {
    vi.useFakeTimers({ toFake: ["Date"], now: 5_000_000 });
    try {
      handlerMode = "record";
      await fc.assert(
        fc.asyncProperty(mutatedMessage(type), async (message) => {
          const peer = newPeer();
          const first = await deliver(peer, withPeer(JSON.stringify(message), peer), true);
          if (first.handled.length === 0) return;
          const received = first.handled[0]!.message as Record<string, unknown>;
          expect(misshapenFields(type, received)).toEqual([]);
          // Past the repeat window, so that the same reaction, edit or deletion counts again.
          vi.setSystemTime(Date.now() + 400_000);
          const again = await deliver(peer, wire(received as { type: string }), true);
          // Call messages pass their envelope through; the version is the sender's, not part of the content.
          const content = (h: { message: unknown }) => ({ ...(h.message as object), v: undefined });
          expect(again.handled.map(content)).toEqual(first.handled.map(content));
          expect(again.warnings).toEqual([]);
        }),
        { numRuns: 60 },
      );
    } finally {
      vi.useRealTimers();
    }
  });
});
