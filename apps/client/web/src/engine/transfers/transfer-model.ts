/** Files travel in chunks of this many bytes, as base64 inside JSON. */
export const CHUNK_SIZE = 65_536;
/** The largest file (200 MiB); it makes MAX_CHUNKS chunks. */
export const MAX_FILE_SIZE = 209_715_200;
export const MAX_CHUNKS = MAX_FILE_SIZE / CHUNK_SIZE;
/** Pending or transferring transfers, both directions together. */
export const MAX_TRANSFERS_IN_FLIGHT = 6;
/** Declared sizes of those transfers added up (400 MiB). */
export const MAX_BYTES_IN_FLIGHT = 419_430_400;
export const MAX_DIR_FILES = 2000;
/** A chunk's base64 text: 87384 characters for a full chunk, with room to spare. */
export const MAX_CHUNK_DATA_LENGTH = 120_000;
/** Without a chunk for this long a receive is paused, to be resumed. */
export const STALL_TIMEOUT_MS = 60_000;

// Bounds on what a peer can make us keep.
/** Offers awaiting the user, from every peer together. */
export const MAX_PENDING_OFFERS = 200;
/** Received directory offers kept; the oldest goes first. */
export const MAX_DIR_OFFERS = 20;
/** Offered names, in UTF-16 code units; the host saves a shorter, safe form. */
export const MAX_FILE_NAME_LENGTH = 1024;
/** A single data-channel message between two Chromium peers (256 KiB). */
export const MAX_CHANNEL_MESSAGE_BYTES = 262_144;

/** Ids name the host's temporary files, so they are letters, digits and "-" only (ULIDs, UUIDs). */
const TRANSFER_ID = /^[A-Za-z0-9-]{1,64}$/;

export type TransferStatus = "pending" | "transferring" | "complete" | "error" | "interrupted";
export type TransferDirection = "send" | "receive";

export interface FileTransfer {
  fileId: string;
  fileName: string;
  fileSize: number;
  peerId: string;
  direction: TransferDirection;
  /** Chunks done divided by all chunks, 0 to 1. */
  progress: number;
  status: TransferStatus;
  /** Sender: the local source path; receiver: where the file was saved. */
  savedPath?: string;
  /** Sender only: the fingerprint taken when the file was offered. */
  fileHash?: string;
  totalChunks?: number;
  /** Receiver: chunks held. */
  receivedChunks?: number;
  /** Why the transfer failed, in words for the user. */
  error?: string;
}

export interface FileOffer {
  fileId: string;
  fileName: string;
  fileSize: number;
  fromPeerId: string;
  /** The sender paces itself on our acknowledgements. */
  acks?: boolean;
}

export interface DirOffer {
  dirId: string;
  dirName: string;
  files: { name: string; size: number }[];
  fromPeerId: string;
}

/** A file of a directory this side offers. */
export interface DirFile {
  name: string;
  path: string;
  size: number;
}

export function chunkCount(size: number): number {
  return Math.ceil(size / CHUNK_SIZE);
}

export function isTransferId(id: string): boolean {
  return TRANSFER_ID.test(id);
}

/** A size a peer may send: a whole number of bytes from 1 to MAX_FILE_SIZE. */
export function isSendableSize(size: number): boolean {
  return Number.isInteger(size) && size > 0 && size <= MAX_FILE_SIZE;
}

export function isInFlight(transfer: FileTransfer): boolean {
  return transfer.status === "pending" || transfer.status === "transferring";
}

/**
 * A chunk as read for sending: bytes where they crossed the bridge as such. Bytes become base64 only
 * as they are sent, so the chunks read ahead are no long-lived strings for the collector to copy.
 */
export type ChunkData = string | Uint8Array;
