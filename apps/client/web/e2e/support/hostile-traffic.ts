// What a hostile peer sends to a user: malformed, oversized, forged, out-of-order and flooding
// messages of every type, each with what the user's app must answer it with.

export interface HostileBatch {
  label: string;
  texts: string[];
  /**
   * The warning every text of the batch leaves, once and counted as rejected: "{warning} {peer8}", or
   * a full sentence naming the peer. Null: the text is ignored or refused without being counted.
   */
  counted: string | null;
  /** A warning the batch leaves at least once without a count (refusals inside a feature). */
  uncounted?: string;
}

export interface HostileTargets {
  hostile: string;
  user: string;
  friend: string;
  /** Ids of messages the friend wrote to the user, held by the user. */
  friendMessageIds: string[];
}

const KEY = "ab".repeat(32);
const json = (value: unknown) => JSON.stringify(value);
const many = <T>(count: number, make: (i: number) => T) => Array.from({ length: count }, (_, i) => make(i));

export function hostileTraffic({ hostile, user, friend, friendMessageIds }: HostileTargets): HostileBatch[] {
  const p8 = `${hostile.slice(0, 8)}...`;
  const chat = (over: Record<string, unknown>) => ({
    id: `01HOSTILE${Math.random().toString(36).slice(2, 12).toUpperCase().padEnd(17, "0")}`,
    senderPeerId: hostile,
    senderName: "mallory",
    recipientPeerId: user,
    body: "planted",
    timestamp: Date.now(),
    encrypted: false,
    messageType: "text",
    ...over,
  });
  const counted = (label: string, warning: string, messages: unknown[]): HostileBatch => ({
    label,
    texts: messages.map((m) => (typeof m === "string" ? m : json(m))),
    counted: warning,
  });
  const silent = (label: string, messages: unknown[], uncounted?: string): HostileBatch => ({
    label,
    texts: messages.map((m) => (typeof m === "string" ? m : json(m))),
    counted: null,
    uncounted,
  });

  return [
    // Malformed: every type with a field of the wrong kind, or missing.
    counted("malformed chat", "rejected invalid chat message from", [
      { type: "chat", message: "x" },
      { type: "chat", message: null },
      { type: "chat", message: chat({ id: undefined }) },
      { type: "chat", message: chat({ timestamp: "now" }) },
      { type: "chat", message: chat({ timestamp: 1.5 }) },
      { type: "chat", message: chat({ body: 42 }) },
      { type: "chat", message: chat({ senderName: null }) },
    ]),
    counted("malformed timer", "rejected invalid set-disappearing-timer from", [
      { type: "set-disappearing-timer", duration: -1 },
      { type: "set-disappearing-timer", duration: "soon" },
      '{"type":"set-disappearing-timer","duration":1e999}',
    ]),
    counted("malformed contact-request", "rejected contact-request with empty displayName from", [
      { type: "contact-request", displayName: "" },
      { type: "contact-request", displayName: "m".repeat(51) },
      { type: "contact-request", displayName: 7 },
    ]),
    counted("malformed contact-response", "rejected contact-response with invalid displayName from", [
      { type: "contact-response", accepted: true, displayName: "m".repeat(51) },
      { type: "contact-response", accepted: true },
    ]),
    counted("malformed key-exchange", "rejected invalid key-exchange from", [
      { type: "key-exchange", x25519PublicKey: "abcd", signature: "00" },
      { type: "key-exchange", x25519PublicKey: KEY, signature: "" },
      { type: "key-exchange", x25519PublicKey: `${KEY.slice(0, 63)}g`, signature: "00" },
    ]),
    counted("malformed key-rotated", "rejected invalid key-rotated from", [
      { type: "key-rotated", oldPublicKey: hostile, newPublicKey: "x", signature: "00" },
      { type: "key-rotated", oldPublicKey: hostile, newPublicKey: KEY },
    ]),
    counted("malformed group-invite", "rejected invalid group invite from", [
      { type: "group-invite" },
      { type: "group-invite", group: { id: "g", name: "", members: [] } },
      { type: "group-invite", group: { id: "g", name: "G", members: [1, 2] } },
      { type: "group-invite", group: { id: "g", name: "G", members: [] }, encryptedGroupKey: 5 },
    ]),
    counted("malformed clear group key", "rejected invalid group key format from", [
      { type: "group-invite", group: { id: "g", name: "G", members: [user] }, groupKey: "zz" },
    ]),
    counted("malformed group-member-removed", "rejected invalid group-member-removed from", [
      { type: "group-member-removed", groupId: "g" },
      { type: "group-member-removed", groupId: "", removedPeerId: user },
    ]),
    counted("malformed group-leave", "rejected invalid group-leave from", [{ type: "group-leave" }, { type: "group-leave", groupId: [] }]),
    counted("malformed sync-request", "rejected invalid sync-request from", [
      { type: "sync-request", conversationWith: hostile, knownIds: "all" },
      { type: "sync-request", conversationWith: hostile, knownIds: [], after: 5 },
    ]),
    counted("malformed sync-response", "rejected invalid sync-response from", [{ type: "sync-response", messages: {} }]),
    counted("malformed cr-sync-request", "rejected invalid cr-sync-request from", [
      { type: "cr-sync-request", siteId: "", sinceVersion: 0 },
      { type: "cr-sync-request", siteId: "ab", sinceVersion: "0" },
    ]),
    counted("malformed cr-sync-response", "rejected invalid cr-sync-response from", [{ type: "cr-sync-response", changes: "all" }]),
    counted("malformed file-offer", "rejected invalid file-offer from", [
      { type: "file-offer", fileId: "f", fileName: "a.txt", fileSize: 0 },
      { type: "file-offer", fileId: "f", fileName: "", fileSize: 5 },
    ]),
    counted("malformed file-accept", "rejected invalid file-accept from", [{ type: "file-accept", fileId: "" }]),
    counted("malformed file-chunk", "rejected invalid file-chunk from", [
      { type: "file-chunk", fileId: "f", chunkIndex: 0.5, totalChunks: 1, data: "" },
      { type: "file-chunk", fileId: "f", chunkIndex: 0, totalChunks: 1, data: 5 },
    ]),
    counted("malformed dir-offer", "rejected invalid dir-offer from", [
      { type: "dir-offer", dirId: "d", dirName: "D", files: [{ name: "../../etc/passwd", size: -1 }] },
      { type: "dir-offer", dirId: "d", dirName: "D", files: "all" },
    ]),
    counted("malformed file-request", "rejected invalid file-request from", [{ type: "file-request", dirId: "d", fileName: "" }]),
    counted("malformed resume-transfer", "rejected invalid resume-transfer from", [
      { type: "resume-transfer", fileId: "f", fileName: "n", fileSize: 9, fileHash: "", receivedChunks: -1, totalChunks: 1 },
    ]),
    counted("malformed resume-accept", "rejected invalid resume-accept from", [{ type: "resume-accept", fileId: "f", startChunk: "0" }]),
    counted("malformed resume-reject", "rejected invalid resume-reject from", [{ type: "resume-reject", reason: "no-state" }]),
    counted("not JSON", "invalid message from", ["{", "chat", "{\"type\":\"chat\","]),
    counted("no type", "rejected message without type from", ["[1,2]", "null", '"chat"', "{}", '{"type":""}', '{"type":7}']),
    counted("unknown type", "rejected unknown message type from", [
      { type: "teleport" },
      { type: "__proto__" },
      { type: "constructor" },
      { type: "toString" },
    ]),
    silent("malformed without a word", [
      { type: "message-read", messageIds: [1] },
      { type: "message-delivered", messageIds: "all" },
      { type: "message-reaction", messageId: friendMessageIds[0], emoji: "" },
      { type: "message-edit", messageId: "", newBody: "x" },
      { type: "message-deleted", messageIds: {} },
      { type: "typing", isTyping: "yes" },
      { type: "presence", status: "busy" },
      { type: "known-servers", urls: [1] },
    ]),

    // Oversized: fields past their bounds, and a text near the largest a data channel carries.
    counted("oversized chat bodies", "rejected invalid chat message from", [
      { type: "chat", message: chat({ body: "x".repeat(5001) }) },
      { type: "chat", message: chat({ body: "a".repeat(200_000), encrypted: true }) },
    ]),
    counted("oversized group", "rejected invalid group invite from", [
      { type: "group-invite", group: { id: "g", name: "G", members: many(257, (i) => `m${i}`) } },
    ]),
    counted("oversized sync-request", "rejected invalid sync-request from", [
      { type: "sync-request", conversationWith: hostile, knownIds: many(5001, (i) => `k${i}`) },
    ]),
    counted("oversized sync-response", "rejected invalid sync-response from", [{ type: "sync-response", messages: many(2001, () => 0) }]),
    counted("oversized junk", "invalid message from", ["{".repeat(250_000)]),
    silent("oversized without a word", [
      { type: "message-delivered", messageIds: many(1001, (i) => `d${i}`) },
      { type: "message-deleted", messageIds: many(1001, () => friendMessageIds[0]) },
      { type: "message-edit", messageId: friendMessageIds[0], newBody: "x".repeat(5001), encrypted: false },
      { type: "message-reaction", messageId: friendMessageIds[0], emoji: "e".repeat(33) },
      { type: "known-servers", urls: many(101, (i) => `wss://k${i}.example`) },
    ]),

    // Forged: the hostile peer speaks for the user, for the friend, or for a conversation it is not in.
    counted("chat forged as someone else's", "rejected invalid chat message from", [
      { type: "chat", message: chat({ senderPeerId: friend }) },
      { type: "chat", message: chat({ senderPeerId: user }) },
      { type: "chat", message: chat({ recipientPeerId: friend }) },
      { type: "chat", message: chat({ senderPeerId: friend, recipientPeerId: user, id: friendMessageIds[0] }) },
    ]),
    counted("rotation forged for the friend", `rejected key-rotated: sender ${p8} does not match oldPublicKey ${friend.slice(0, 8)}`, [
      { type: "key-rotated", oldPublicKey: friend, newPublicKey: KEY, signature: "00" },
    ]),
    counted("catch-up of someone else's conversation", "rejected invalid sync-request from", [
      { type: "sync-request", conversationWith: friend, knownIds: [] },
    ]),
    silent(
      "edits of the friend's messages",
      friendMessageIds.map((id) => ({ type: "message-edit", messageId: id, newBody: "rewritten by mallory", encrypted: false })),
      `rejected message-edit from ${p8} — not the original sender`,
    ),
    silent(
      "deletions of the friend's messages",
      [{ type: "message-deleted", messageIds: friendMessageIds }],
      `rejected message-deleted from ${p8} — not the original sender`,
    ),
    silent("forged history and replication", [
      {
        type: "sync-response",
        messages: [
          chat({ senderPeerId: friend, recipientPeerId: user }),
          chat({ senderPeerId: user, recipientPeerId: friend }),
          chat({ id: friendMessageIds[0], senderPeerId: friend, body: "replaced" }),
        ],
      },
      { type: "cr-sync-request", siteId: "ab", sinceVersion: 0 },
      {
        type: "cr-sync-response",
        dbVersion: 0,
        changes: [{ table: "messages", pk: `'${friendMessageIds[0]}'`, cid: "body", val: "replaced", colVersion: 9, dbVersion: 9, siteId: KEY, cl: 1, seq: 0 }],
      },
      { type: "cr-sync-push" },
      { type: "message-read", messageIds: friendMessageIds },
      { type: "message-delivered", messageIds: friendMessageIds },
      { type: "chat", message: chat({ id: friendMessageIds[0], body: "same id, other words" }) },
    ]),

    // Out of order: answers to nothing, and steps of exchanges that never began.
    silent("out of order", [
      { type: "file-chunk", fileId: "never-offered", chunkIndex: 3, totalChunks: 2, data: "AAAA" },
      { type: "file-accept", fileId: "never-offered" },
      { type: "file-request", dirId: "never-offered", fileName: "../../secret" },
      { type: "resume-accept", fileId: "never-offered", startChunk: 99 },
      { type: "resume-reject", fileId: "never-offered", reason: "no-state" },
      { type: "resume-transfer", fileId: "never-offered", fileName: "n", fileSize: 9, fileHash: "", receivedChunks: 5, totalChunks: 1 },
      { type: "call-answer", accepted: true },
      { type: "screen-share", sharing: true },
      { type: "call-end" },
      { type: "voice-sdp", sdp: "v=0 garbage", sdpType: "answer", v: 1 },
      { type: "voice-ice", candidate: "garbage", mid: "0", v: 1 },
      { type: "message-edit", messageId: "01NEVERSENT000000000000000", newBody: "x", encrypted: false },
      { type: "message-deleted", messageIds: ["01NEVERSENT000000000000000"] },
      { type: "message-reaction", messageId: "01NEVERSENT000000000000000", emoji: "👍", action: "remove" },
      { type: "group-leave", groupId: "01NOGROUP00000000000000000" },
      { type: "group-member-removed", groupId: "01NOGROUP00000000000000000", removedPeerId: user },
      { type: "contact-response", accepted: false, displayName: "mallory" },
      { type: "typing", isTyping: false, v: 99 },
    ]),

    // Flood: far more than any rate allows, and refusals by the thousand.
    counted("flood of malformed chats", "rejected invalid chat message from", many(1500, () => ({ type: "chat", message: chat({ body: 1 }) }))),
    silent("flood of typing, presence and call ends", [
      ...many(400, (i) => ({ type: "typing", isTyping: i % 2 === 0 })),
      ...many(200, () => ({ type: "presence", status: "online" })),
      ...many(200, () => ({ type: "call-end" })),
      ...many(300, (i) => ({ type: "message-read", messageIds: [`r${i}`] })),
    ]),
    silent(
      "flood of repeated edits",
      many(500, () => ({ type: "message-edit", messageId: "01NEVERSENT000000000000000", newBody: "again", encrypted: false })),
    ),
  ];
}
