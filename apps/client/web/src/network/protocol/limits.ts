/** Largest peer message accepted, in UTF-16 code units and again in UTF-8 bytes (512 KiB). */
export const MAX_MESSAGE_SIZE = 524_288;

/** Longest text a user may send, in UTF-16 code units. */
export const MAX_TEXT_LENGTH = 5000;

// Each UTF-16 unit of the text takes at most 3 UTF-8 bytes (a surrogate pair takes 4 for 2 units);
// the envelope adds a 12-byte nonce and a 16-byte tag; hex doubles it all.
const ENVELOPE_OVERHEAD_BYTES = 28;
export const MAX_ENCRYPTED_TEXT_LENGTH = 2 * (3 * MAX_TEXT_LENGTH + ENVELOPE_OVERHEAD_BYTES);

export const MAX_RECEIPT_IDS = 1000;
export const MAX_DELETED_IDS = 1000;
export const MAX_SYNC_KNOWN_IDS = 5000;
export const MAX_SYNC_MESSAGES = 2000;
export const MAX_GROUP_MEMBERS = 256;
export const MAX_KNOWN_SERVERS = 100;
export const MAX_DISPLAY_NAME_LENGTH = 50;
export const MAX_EMOJI_LENGTH = 32;

/** Largest text a body or new body may have: the ciphertext hex bound when it says it is encrypted. */
export function maxBodyLength(encrypted: unknown): number {
  return encrypted === true ? MAX_ENCRYPTED_TEXT_LENGTH : MAX_TEXT_LENGTH;
}

/** Largest flow-control window a transfer message may name: a whole file's chunks (200 MiB in 64 KiB). */
export const MAX_TRANSFER_WINDOW = 3200;
