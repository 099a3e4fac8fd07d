import { peer8 } from "../../diagnostics/logger";
import { isValidChatMessage } from "./chat-checks";
import {
  isAbsentOr,
  isFiniteNumber,
  isIdList,
  isInteger,
  isKeyHex,
  isNonEmptyString,
  isRecord,
  isStringOfLength,
  type Fields,
} from "./fields";
import {
  MAX_DELETED_IDS,
  MAX_DISPLAY_NAME_LENGTH,
  MAX_EMOJI_LENGTH,
  MAX_GROUP_MEMBERS,
  MAX_KNOWN_SERVERS,
  MAX_RECEIPT_IDS,
  MAX_SYNC_KNOWN_IDS,
  MAX_SYNC_MESSAGES,
  MAX_TRANSFER_WINDOW,
  maxBodyLength,
} from "./limits";
import type { MessageContext } from "./message-context";
import type { PeerMessageMap, PeerMessageType } from "./messages";
import type { RateKey } from "./rate-limit";

/** A refusal: silent, or logged and counted with either "{text} {peer8}" or a full sentence. */
export type Refusal = { ok: false; warning?: string; sentence?: string };
export type CheckResult<T> = { ok: true; message: T } | Refusal;

const DROP: Refusal = { ok: false };
const invalid = (warning: string): Refusal => ({ ok: false, warning });
const accept = <T>(message: T): CheckResult<T> => ({ ok: true, message });

interface TypeRule<K extends PeerMessageType> {
  rateKey?: RateKey;
  check(fields: Fields, peerId: string, context: MessageContext): CheckResult<PeerMessageMap[K]>;
}

type Rules = { [K in PeerMessageType]: TypeRule<K> };

/** Checks for messages whose only fields are non-empty strings; anything else is refused with one warning. */
function stringsOnly<K extends PeerMessageType>(type: K, names: string[], warning: string): TypeRule<K> {
  return {
    check: (f) =>
      names.every((name) => isNonEmptyString(f[name]))
        ? accept({ ...f, type } as unknown as PeerMessageMap[K])
        : invalid(warning),
  };
}

/**
 * A flow-control window is optional: a peer that leaves it out (or sends one out of range) gets the
 * unpaced form of the transfer, as before windows existed.
 */
function withWindow<T extends object>(message: T, window: unknown): T & { window?: number } {
  return isInteger(window) && window >= 1 && window <= MAX_TRANSFER_WINDOW ? { ...message, window } : message;
}

/** Call messages are checked by the call logic; here they only share one rate window. */
function callRule<K extends PeerMessageType>(type: K): TypeRule<K> {
  return { rateKey: "call", check: (f) => accept({ ...f, type } as unknown as PeerMessageMap[K]) };
}

/** Replication is for other devices of the same identity only. */
function fromOwnDevice(peerId: string, context: MessageContext): boolean {
  return context.localPeerId !== null && context.localPeerId === peerId;
}

const RULES: Rules = {
  chat: {
    check: (f) =>
      isValidChatMessage(f.message) ? accept({ type: "chat", message: f.message }) : invalid("rejected invalid chat message from"),
  },
  "message-delivered": {
    rateKey: "message-delivered",
    check: (f) => (isIdList(f.messageIds, MAX_RECEIPT_IDS) ? accept({ type: "message-delivered", messageIds: f.messageIds }) : DROP),
  },
  "message-read": {
    rateKey: "message-read",
    check: (f) => (isIdList(f.messageIds, MAX_RECEIPT_IDS) ? accept({ type: "message-read", messageIds: f.messageIds }) : DROP),
  },
  "message-reaction": {
    rateKey: "message-reaction",
    check: (f) =>
      isNonEmptyString(f.messageId) && isStringOfLength(f.emoji, 1, MAX_EMOJI_LENGTH)
        ? accept({
            type: "message-reaction",
            messageId: f.messageId,
            emoji: f.emoji,
            action: f.action === "remove" ? "remove" : "add",
          })
        : DROP,
  },
  "message-edit": {
    check: (f) =>
      isNonEmptyString(f.messageId) && typeof f.newBody === "string" && f.newBody.length <= maxBodyLength(f.encrypted)
        ? accept({ type: "message-edit", messageId: f.messageId, newBody: f.newBody, encrypted: f.encrypted === true })
        : DROP,
  },
  "message-deleted": {
    check: (f) => (isIdList(f.messageIds, MAX_DELETED_IDS) ? accept({ type: "message-deleted", messageIds: f.messageIds }) : DROP),
  },
  typing: {
    rateKey: "typing",
    check: (f) => (typeof f.isTyping === "boolean" ? accept({ type: "typing", isTyping: f.isTyping }) : DROP),
  },
  "set-disappearing-timer": {
    rateKey: "set-disappearing-timer",
    check: (f) =>
      isFiniteNumber(f.duration) && f.duration >= 0
        ? accept({ type: "set-disappearing-timer", duration: f.duration })
        : invalid("rejected invalid set-disappearing-timer from"),
  },

  "contact-request": {
    check: (f) =>
      isStringOfLength(f.displayName, 1, MAX_DISPLAY_NAME_LENGTH)
        ? accept({ type: "contact-request", displayName: f.displayName })
        : invalid("rejected contact-request with empty displayName from"),
  },
  "contact-response": {
    check: (f) =>
      isStringOfLength(f.displayName, 0, MAX_DISPLAY_NAME_LENGTH)
        ? accept({
            type: "contact-response",
            accepted: typeof f.accepted === "boolean" ? f.accepted : null,
            displayName: f.displayName,
          })
        : invalid("rejected contact-response with invalid displayName from"),
  },
  "key-exchange": {
    check: (f) => {
      if (!isKeyHex(f.x25519PublicKey) || !isNonEmptyString(f.signature)) return invalid("rejected invalid key-exchange from");
      const message: PeerMessageMap["key-exchange"] = {
        type: "key-exchange",
        x25519PublicKey: f.x25519PublicKey,
        signature: f.signature,
      };
      if (isNonEmptyString(f.appVersion)) message.appVersion = f.appVersion;
      return accept(message);
    },
  },
  "key-rotated": {
    check: (f, peerId) => {
      if (!isKeyHex(f.oldPublicKey) || !isKeyHex(f.newPublicKey) || !isNonEmptyString(f.signature)) {
        return invalid("rejected invalid key-rotated from");
      }
      // Peer ids are lowercase; the key may arrive in either case.
      if (f.oldPublicKey.toLowerCase() !== peerId) {
        return {
          ok: false,
          sentence: `rejected key-rotated: sender ${peer8(peerId)} does not match oldPublicKey ${f.oldPublicKey.slice(0, 8)}`,
        };
      }
      return accept({ type: "key-rotated", oldPublicKey: f.oldPublicKey, newPublicKey: f.newPublicKey, signature: f.signature });
    },
  },

  "group-invite": {
    check: (f, peerId) => {
      const group = f.group;
      if (
        !isRecord(group) ||
        !isNonEmptyString(group.id) ||
        !isNonEmptyString(group.name) ||
        !isIdList(group.members, MAX_GROUP_MEMBERS) ||
        (f.encryptedGroupKey !== undefined && !isNonEmptyString(f.encryptedGroupKey))
      ) {
        return invalid("rejected invalid group invite from");
      }
      if (f.groupKey !== undefined && !isKeyHex(f.groupKey)) {
        return { ok: false, sentence: `rejected invalid group key format from ${peer8(peerId)}` };
      }
      const message: PeerMessageMap["group-invite"] = {
        type: "group-invite",
        group: { id: group.id, name: group.name, members: group.members },
      };
      if (isNonEmptyString(group.creatorPeerId)) message.group.creatorPeerId = group.creatorPeerId;
      if (f.encryptedGroupKey !== undefined) message.encryptedGroupKey = f.encryptedGroupKey;
      if (f.groupKey !== undefined) message.groupKey = f.groupKey;
      return accept(message);
    },
  },
  "group-member-removed": stringsOnly("group-member-removed", ["groupId", "removedPeerId"], "rejected invalid group-member-removed from"),
  "group-leave": stringsOnly("group-leave", ["groupId"], "rejected invalid group-leave from"),

  "sync-request": {
    // Only one's own conversation may be asked for: anything else would hand out other people's history.
    check: (f, peerId) => {
      if (
        !isNonEmptyString(f.conversationWith) ||
        f.conversationWith !== peerId ||
        !isIdList(f.knownIds, MAX_SYNC_KNOWN_IDS) ||
        !isAbsentOr(f.after, isNonEmptyString) ||
        !isAbsentOr(f.until, isNonEmptyString)
      ) {
        return invalid("rejected invalid sync-request from");
      }
      const message: PeerMessageMap["sync-request"] = { type: "sync-request", conversationWith: f.conversationWith, knownIds: f.knownIds };
      if (f.after !== undefined) message.after = f.after;
      if (f.until !== undefined) message.until = f.until;
      return accept(message);
    },
  },
  "sync-response": {
    check: (f) => {
      if (!Array.isArray(f.messages) || f.messages.length > MAX_SYNC_MESSAGES) return invalid("rejected invalid sync-response from");
      const message: PeerMessageMap["sync-response"] = {
        type: "sync-response",
        messages: f.messages.filter(isValidChatMessage),
        more: f.more === true,
      };
      // The repeated range only matches a request when it is the strings that were sent.
      if (isNonEmptyString(f.after)) message.after = f.after;
      if (isNonEmptyString(f.until)) message.until = f.until;
      return accept(message);
    },
  },
  "cr-sync-request": {
    check: (f, peerId, context) => {
      if (!isNonEmptyString(f.siteId) || !isInteger(f.sinceVersion) || !isAbsentOr(f.sinceSeq, isInteger)) {
        return invalid("rejected invalid cr-sync-request from");
      }
      if (!fromOwnDevice(peerId, context)) return DROP;
      const message: PeerMessageMap["cr-sync-request"] = { type: "cr-sync-request", siteId: f.siteId, sinceVersion: f.sinceVersion };
      if (f.sinceSeq !== undefined) message.sinceSeq = f.sinceSeq;
      return accept(message);
    },
  },
  "cr-sync-response": {
    check: (f, peerId, context) => {
      if (!Array.isArray(f.changes)) return invalid("rejected invalid cr-sync-response from");
      if (!fromOwnDevice(peerId, context)) return DROP;
      const message: PeerMessageMap["cr-sync-response"] = { type: "cr-sync-response", changes: f.changes, more: f.more === true };
      if (isNonEmptyString(f.siteId)) message.siteId = f.siteId;
      if (isInteger(f.sinceVersion)) message.sinceVersion = f.sinceVersion;
      if (isInteger(f.sinceSeq)) message.sinceSeq = f.sinceSeq;
      return accept(message);
    },
  },
  "cr-sync-push": {
    check: (_f, peerId, context) => (fromOwnDevice(peerId, context) ? accept({ type: "cr-sync-push" }) : DROP),
  },

  "file-offer": {
    check: (f) => {
      if (!isNonEmptyString(f.fileId) || !isNonEmptyString(f.fileName) || !isFiniteNumber(f.fileSize) || f.fileSize <= 0) {
        return invalid("rejected invalid file-offer from");
      }
      const message: PeerMessageMap["file-offer"] = { type: "file-offer", fileId: f.fileId, fileName: f.fileName, fileSize: f.fileSize };
      if (f.acks === true) message.acks = true;
      return accept(message);
    },
  },
  "file-accept": {
    check: (f) => {
      if (!isNonEmptyString(f.fileId)) return invalid("rejected invalid file-accept from");
      return accept(withWindow({ type: "file-accept", fileId: f.fileId }, f.window));
    },
  },
  "file-chunk": {
    check: (f) =>
      isNonEmptyString(f.fileId) && isInteger(f.chunkIndex) && isInteger(f.totalChunks) && typeof f.data === "string"
        ? accept({ type: "file-chunk", fileId: f.fileId, chunkIndex: f.chunkIndex, totalChunks: f.totalChunks, data: f.data })
        : invalid("rejected invalid file-chunk from"),
  },
  "dir-offer": {
    check: (f) => {
      const files = f.files;
      const valid =
        isNonEmptyString(f.dirId) &&
        isNonEmptyString(f.dirName) &&
        Array.isArray(files) &&
        files.every((entry) => isRecord(entry) && isNonEmptyString(entry.name) && isFiniteNumber(entry.size) && entry.size >= 0);
      if (!valid) return invalid("rejected invalid dir-offer from");
      const entries = (files as Fields[]).map((entry) => ({ name: entry.name as string, size: entry.size as number }));
      return accept({ type: "dir-offer", dirId: f.dirId as string, dirName: f.dirName as string, files: entries });
    },
  },
  "file-request": stringsOnly("file-request", ["dirId", "fileName"], "rejected invalid file-request from"),
  "resume-transfer": {
    check: (f) =>
      isNonEmptyString(f.fileId) &&
      isNonEmptyString(f.fileName) &&
      isFiniteNumber(f.fileSize) &&
      f.fileSize > 0 &&
      typeof f.fileHash === "string" &&
      isInteger(f.receivedChunks) &&
      f.receivedChunks >= 0 &&
      isInteger(f.totalChunks) &&
      f.totalChunks > 0
        ? accept(
            withWindow(
              {
                type: "resume-transfer",
                fileId: f.fileId,
                fileName: f.fileName,
                fileSize: f.fileSize,
                fileHash: f.fileHash,
                receivedChunks: f.receivedChunks,
                totalChunks: f.totalChunks,
              },
              f.window,
            ),
          )
        : invalid("rejected invalid resume-transfer from"),
  },
  "resume-accept": {
    check: (f) =>
      isNonEmptyString(f.fileId) && isInteger(f.startChunk)
        ? accept(withWindow({ type: "resume-accept", fileId: f.fileId, startChunk: f.startChunk }, f.window))
        : invalid("rejected invalid resume-accept from"),
  },
  "file-ack": {
    check: (f) =>
      isNonEmptyString(f.fileId) && isInteger(f.nextChunk) && f.nextChunk >= 0
        ? accept({ type: "file-ack", fileId: f.fileId, nextChunk: f.nextChunk })
        : invalid("rejected invalid file-ack from"),
  },
  "resume-reject": {
    check: (f) =>
      isNonEmptyString(f.fileId)
        ? accept({
            type: "resume-reject",
            fileId: f.fileId,
            reason: f.reason === "file-modified" || f.reason === "no-state" ? f.reason : "unknown",
          })
        : invalid("rejected invalid resume-reject from"),
  },

  "call-offer": callRule("call-offer"),
  "call-answer": callRule("call-answer"),
  "call-end": callRule("call-end"),
  "screen-share": callRule("screen-share"),

  presence: {
    rateKey: "presence",
    check: (f) => {
      if (f.status !== "online" && f.status !== "away") return DROP;
      const message: PeerMessageMap["presence"] = { type: "presence", status: f.status };
      if (typeof f.isBot === "boolean") message.isBot = f.isBot;
      return accept(message);
    },
  },
  "known-servers": {
    check: (f) => (isIdList(f.urls, MAX_KNOWN_SERVERS) ? accept({ type: "known-servers", urls: f.urls }) : DROP),
  },
};

const RULE_BY_TYPE = new Map<string, TypeRule<PeerMessageType>>(Object.entries(RULES) as [string, TypeRule<PeerMessageType>][]);

/** The rule of a listed type; a Map so that names like "constructor" are never found on a prototype. */
export function ruleFor(type: string): TypeRule<PeerMessageType> | undefined {
  return RULE_BY_TYPE.get(type);
}
