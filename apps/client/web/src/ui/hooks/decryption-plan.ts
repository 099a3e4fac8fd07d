import type { ChatMessage } from "../../engine/message-store";

/** A readable copy of a conversation and what it was made from. */
export interface DecryptedCopy {
  source: readonly ChatMessage[];
  keyVersion: number;
  rows: readonly ChatMessage[];
}

/** The rows to show before anything is decrypted, and the indexes of those still sealed, oldest first. */
export interface DecryptionStart {
  rows: ChatMessage[];
  sealed: number[];
}

/**
 * What can be shown of the conversation without the host: a row the previous copy (under the same
 * keys) showed readable stays as it was, else a cached plaintext, else the sealed record. An edit
 * replaces its record, so rows are matched as records, not only by id. Both lists are sorted by id.
 */
export function startDecryption(
  previous: DecryptedCopy | null,
  source: readonly ChatMessage[],
  keyVersion: number,
  cachedPlaintext: (row: ChatMessage) => string | undefined,
): DecryptionStart {
  const before = previous && previous.keyVersion === keyVersion ? previous : null;
  const rows: ChatMessage[] = [];
  const sealed: number[] = [];
  let match = 0;
  source.forEach((row, index) => {
    if (!row.encrypted) {
      rows.push(row);
      return;
    }
    while (before && match < before.source.length && before.source[match]!.id < row.id) match++;
    const shownBefore = before?.source[match] === row ? before.rows[match]! : row;
    const plaintext = shownBefore === row ? cachedPlaintext(row) : undefined;
    rows.push(plaintext === undefined ? shownBefore : { ...row, body: plaintext });
    if (rows[index] === row) sealed.push(index);
  });
  return { rows, sealed };
}
