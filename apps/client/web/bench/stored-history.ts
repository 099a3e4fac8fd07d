import { generateKeyPairSync } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { join } from "node:path";
import type { HostTransport } from "../src/bridge/host-transport";
import { scratchParent, startStdioHost } from "../src/bridge/stdio-host";
import { ulid } from "../src/lib/ulid";
import type { ChatMessage } from "../src/network/protocol/chat-message";

/** One other party of the stored history. */
export interface StoredPeer {
  peerId: string;
  x25519Public: string;
  name: string;
  messages: number;
  /** An accepted contact with a pinned key; the others are strangers the user only chatted with. */
  contact: boolean;
  /** After the first few messages, chats with this peer are encrypted (a bot speaks plain text only). */
  encrypts: boolean;
  /** The id of the newest message of the conversation, the one shown at its bottom. */
  newestId: string;
}

export interface StoredHistory {
  dataDir: string;
  password: string;
  localPeerId: string;
  peers: StoredPeer[];
  messages: number;
  encrypted: number;
  reactions: number;
  tombstones: number;
}

const USERNAME = "bench-user";
const PASSWORD = "bench-user-password";
const HISTORY_DAYS = 180;
/** Chats from before the key exchange went out in plain text. */
const PLAIN_BEFORE_KEYS = 0.02;
const FILE_OFFER_SHARE = 0.01;
const REPLY_SHARE = 0.05;
const EDIT_SHARE = 0.01;
const EXPIRING_SHARE = 0.01;
const REACTION_SHARE = 0.01;
const DELETED = 200;
/** Calls in flight at once: enough to keep the host busy without piling up answers. */
const BATCH = 2000;

const CONVERSATIONS: Omit<StoredPeer, "peerId" | "x25519Public" | "newestId">[] = [
  { name: "Dana", messages: 45_000, contact: true, encrypts: true },
  ...["Ari", "Bo", "Cy", "Eli", "Fay", "Gus", "Hal", "Zoë"].map((name) => ({ name, messages: 500, contact: true, encrypts: true })),
  { name: "Build bot", messages: 500, contact: true, encrypts: false },
  { name: "Stranger", messages: 500, contact: false, encrypts: false },
];

// Some words outside ASCII, as real chats have: the host's answers then hold two-byte text.
const WORDS = (
  "sure see you at the station tomorrow morning did you get the photos I sent the meeting moved to three " +
  "lunch sounds good can you check the draft before friday thanks that works for me let me know when you land " +
  "café 👍 🎉 grüße ça"
).split(" ");

/** A small seeded generator, so that every run stores the same shape of history. */
function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function rawPublicKeyHex(type: "ed25519" | "x25519"): string {
  const { publicKey } = type === "ed25519" ? generateKeyPairSync("ed25519") : generateKeyPairSync("x25519");
  // The last 32 bytes of the SPKI form are the raw key.
  return publicKey.export({ format: "der", type: "spki" }).subarray(-32).toString("hex");
}

async function inBatches<T>(items: readonly T[], call: (item: T) => Promise<unknown>): Promise<void> {
  for (let start = 0; start < items.length; start += BATCH) await Promise.all(items.slice(start, start + BATCH).map(call));
}

interface Planned {
  message: ChatMessage;
  peer: StoredPeer;
  deliveryStatus: number;
  edited: boolean;
}

/** Which conversation each message belongs to, interleaved the way a real history is. */
function conversationOrder(peers: readonly StoredPeer[], random: () => number): StoredPeer[] {
  const order = peers.flatMap((peer) => Array<StoredPeer>(peer.messages).fill(peer));
  for (let i = order.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [order[i], order[j]] = [order[j]!, order[i]!];
  }
  return order;
}

function textBody(random: () => number): string {
  const words = 3 + Math.floor(random() * random() * 40);
  return Array.from({ length: words }, () => WORDS[Math.floor(random() * WORDS.length)]).join(" ");
}

/** Own messages are mostly read by now; the newest few of a conversation are still queued. */
function ownDeliveryStatus(indexInConversation: number, peer: StoredPeer, random: () => number): number {
  if (indexInConversation >= peer.messages - 3) return 0;
  const roll = random();
  return roll < 0.05 ? 1 : roll < 0.15 ? 2 : 3;
}

function plan(localPeerId: string, peers: readonly StoredPeer[], random: () => number): Planned[] {
  const start = Date.now() - HISTORY_DAYS * 86_400_000;
  const step = (HISTORY_DAYS * 86_400_000) / CONVERSATIONS.reduce((sum, c) => sum + c.messages, 0);
  const seen = new Map<StoredPeer, string[]>();
  return conversationOrder(peers, random).map((peer, i) => {
    const time = Math.floor(start + i * step + random() * step);
    const earlier = seen.get(peer) ?? [];
    seen.set(peer, earlier);
    const outgoing = random() < 0.5;
    const fileOffer = random() < FILE_OFFER_SHARE;
    const id = ulid(time);
    const message: ChatMessage = {
      id,
      senderPeerId: outgoing ? localPeerId : peer.peerId,
      senderName: outgoing ? USERNAME : peer.name,
      recipientPeerId: outgoing ? peer.peerId : localPeerId,
      body: fileOffer
        ? JSON.stringify({ fileId: ulid(time), fileName: `photo-${i}.jpg`, fileSize: 100_000 + Math.floor(random() * 4e6) })
        : textBody(random),
      timestamp: time,
      encrypted: !fileOffer && peer.encrypts && earlier.length >= peer.messages * PLAIN_BEFORE_KEYS,
      messageType: fileOffer ? "file-offer" : "text",
    };
    if (earlier.length > 0 && random() < REPLY_SHARE) message.replyTo = earlier[Math.floor(random() * earlier.length)];
    if (random() < EXPIRING_SHARE) message.expiresAt = Date.now() + 365 * 86_400_000;
    const deliveryStatus = outgoing ? ownDeliveryStatus(earlier.length, peer, random) : 0;
    earlier.push(id);
    return { message, peer, deliveryStatus, edited: !fileOffer && random() < EDIT_SHARE };
  });
}

async function storePeers(host: HostTransport, peers: readonly StoredPeer[]): Promise<void> {
  for (const peer of peers.filter((p) => p.contact)) {
    await host.call("db_save_known_key", { peerId: peer.peerId, x25519Public: peer.x25519Public });
    await host.call("db_update_known_key_display_name", { peerId: peer.peerId, displayName: peer.name });
    await host.call("db_add_contact", { peerId: peer.peerId, displayName: peer.name, status: "accepted", direction: "outgoing" });
  }
}

async function storeMessages(host: HostTransport, planned: readonly Planned[]): Promise<void> {
  await inBatches(planned, async ({ message, peer }) => {
    if (!message.encrypted) return;
    message.body = (await host.call("encrypt_for_peer", {
      remoteX25519PublicHex: peer.x25519Public,
      remotePeerId: peer.peerId,
      plaintext: message.body,
    })) as string;
  });
  await inBatches(planned, ({ message }) => host.call("db_add_message", { message }));
  for (const status of [1, 2, 3]) {
    const ids = planned.filter((p) => p.deliveryStatus === status).map((p) => p.message.id);
    await host.call("db_mark_delivered_batch", { ids, status });
  }
  await inBatches(
    planned.filter((p) => p.edited),
    ({ message }) =>
      host.call("db_edit_message", { id: message.id, newBody: message.body, encrypted: message.encrypted, editedAt: message.timestamp + 60_000 }),
  );
}

/** Messages deleted here earlier: stored, then deleted, which leaves their tombstones. */
async function storeTombstones(host: HostTransport, localPeerId: string, peer: StoredPeer): Promise<void> {
  const doomed = Array.from({ length: DELETED }, (_, i) => ({
    id: ulid(Date.now() - 86_400_000 + i),
    senderPeerId: localPeerId,
    senderName: USERNAME,
    recipientPeerId: peer.peerId,
    body: "deleted",
    timestamp: Date.now(),
    encrypted: false,
    messageType: "text",
  }));
  await inBatches(doomed, (message) => host.call("db_add_message", { message }));
  await inBatches(doomed, ({ id }) => host.call("db_delete_single_message", { id }));
}

/**
 * A data directory as the app leaves it after months of use: an identity, contacts with pinned keys,
 * 50,000 stored messages over several conversations (one long one), mostly encrypted, with replies,
 * edits, file offers, delivery statuses, reactions and tombstones. Everything goes through the host's
 * own commands, so the rows are exactly those the app stores.
 */
export async function prepareStoredHistory(): Promise<StoredHistory> {
  const random = seeded(14);
  const dataDir = mkdtempSync(join(scratchParent(), "quorvale-bench-"));
  const host = startStdioHost({ dataDir });
  try {
    const transport = host.transport;
    await transport.call("setup_identity", { username: USERNAME, password: PASSWORD, displayName: USERNAME });
    const localPeerId = ((await transport.call("get_identity_info", {})) as { public_key: string }).public_key;
    const peers = CONVERSATIONS.map((c) => ({ ...c, peerId: rawPublicKeyHex("ed25519"), x25519Public: rawPublicKeyHex("x25519"), newestId: "" }));
    await storePeers(transport, peers);
    const planned = plan(localPeerId, peers, random);
    for (const { message, peer } of planned) if (message.id > peer.newestId) peer.newestId = message.id;
    await storeMessages(transport, planned);
    await storeTombstones(transport, localPeerId, peers[0]!);
    const reacted = planned.filter(() => random() < REACTION_SHARE);
    await inBatches(reacted, ({ message, peer }) => transport.call("db_add_reaction", { messageId: message.id, emoji: "👍", peerId: peer.peerId }));
    return {
      dataDir,
      password: PASSWORD,
      localPeerId,
      peers,
      messages: planned.length,
      encrypted: planned.filter((p) => p.message.encrypted).length,
      reactions: reacted.length,
      tombstones: DELETED,
    };
  } finally {
    await host.close();
  }
}
