import type { ChatMessage } from "./chat-message";

/** Every peer message as its handler receives it: checked, and with lenient fields already read. */
export interface PeerMessageMap {
  chat: { type: "chat"; message: ChatMessage };
  "message-delivered": { type: "message-delivered"; messageIds: string[] };
  "message-read": { type: "message-read"; messageIds: string[] };
  "message-reaction": { type: "message-reaction"; messageId: string; emoji: string; action: "add" | "remove" };
  "message-edit": { type: "message-edit"; messageId: string; newBody: string; encrypted: boolean };
  "message-deleted": { type: "message-deleted"; messageIds: string[] };
  typing: { type: "typing"; isTyping: boolean };
  "set-disappearing-timer": { type: "set-disappearing-timer"; duration: number };

  "contact-request": { type: "contact-request"; displayName: string };
  /** `accepted` is null when the sender gave no boolean: only the name is used then. */
  "contact-response": { type: "contact-response"; accepted: boolean | null; displayName: string };
  "key-exchange": { type: "key-exchange"; x25519PublicKey: string; signature: string; appVersion?: string };
  "key-rotated": { type: "key-rotated"; oldPublicKey: string; newPublicKey: string; signature: string };

  "group-invite": {
    type: "group-invite";
    group: { id: string; name: string; members: string[]; creatorPeerId?: string };
    encryptedGroupKey?: string;
    groupKey?: string;
  };
  "group-member-removed": { type: "group-member-removed"; groupId: string; removedPeerId: string };
  "group-leave": { type: "group-leave"; groupId: string };

  /**
   * A paged request lists the known ids of one id range only: those above `after` (when given) up to
   * and including `until` (when given). Without either it is the whole conversation, as older peers ask.
   */
  "sync-request": { type: "sync-request"; conversationWith: string; knownIds: string[]; after?: string; until?: string };
  /**
   * Entries that failed the chat checks are already left out. A paged answer repeats the range it
   * answers and says `more` when missing messages of that range remain past its last entry.
   */
  "sync-response": { type: "sync-response"; messages: ChatMessage[]; after?: string; until?: string; more: boolean };
  /** `sinceSeq` resumes inside version `sinceVersion`; without it every change of that version was received. */
  "cr-sync-request": { type: "cr-sync-request"; siteId: string; sinceVersion: number; sinceSeq?: number };
  /**
   * A paged answer names the answering database (`siteId`), repeats the cursor it answers and says
   * `more` when changes remain; `dbVersion` is always 0 and not read.
   */
  "cr-sync-response": {
    type: "cr-sync-response";
    changes: unknown[];
    dbVersion?: number;
    siteId?: string;
    sinceVersion?: number;
    sinceSeq?: number;
    more: boolean;
  };
  "cr-sync-push": { type: "cr-sync-push" };

  /** `acks`: the sender paces itself on the receiver's "file-ack" when the accept names a window. */
  "file-offer": { type: "file-offer"; fileId: string; fileName: string; fileSize: number; acks?: boolean };
  /** `window`: chunks the sender may have out beyond the receiver's last "file-ack". */
  "file-accept": { type: "file-accept"; fileId: string; window?: number };
  "file-chunk": { type: "file-chunk"; fileId: string; chunkIndex: number; totalChunks: number; data: string };
  "dir-offer": { type: "dir-offer"; dirId: string; dirName: string; files: { name: string; size: number }[] };
  "file-request": { type: "file-request"; dirId: string; fileName: string };
  "resume-transfer": {
    type: "resume-transfer";
    fileId: string;
    fileName: string;
    fileSize: number;
    fileHash: string;
    receivedChunks: number;
    totalChunks: number;
    window?: number;
  };
  /** `window` echoes the request's: the sender paces this run on "file-ack". */
  "resume-accept": { type: "resume-accept"; fileId: string; startChunk: number; window?: number };
  /** The receiver stored every chunk below `nextChunk`. Sent only to a sender that paces on it. */
  "file-ack": { type: "file-ack"; fileId: string; nextChunk: number };
  "resume-reject": { type: "resume-reject"; fileId: string; reason: "file-modified" | "no-state" | "unknown" };

  /** Call messages are checked field by field by the call logic itself. */
  "call-offer": { type: "call-offer" } & Record<string, unknown>;
  "call-answer": { type: "call-answer" } & Record<string, unknown>;
  "call-end": { type: "call-end" } & Record<string, unknown>;
  "screen-share": { type: "screen-share" } & Record<string, unknown>;

  "presence": { type: "presence"; status: "online" | "away"; isBot?: boolean };
  /** The URLs are strings but not yet checked as server addresses. */
  "known-servers": { type: "known-servers"; urls: string[] };
}

export type PeerMessageType = keyof PeerMessageMap;
export type PeerMessage = PeerMessageMap[PeerMessageType];

/** "voice-sdp" and "voice-ice" skip every check here and go straight to the call logic. */
export type CallSignalMessage = { type: "voice-sdp" | "voice-ice" } & Record<string, unknown>;
