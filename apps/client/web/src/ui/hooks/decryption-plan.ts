import type { ChatMessage } from "../../engine/message-store";

/** A readable copy of a conversation and what it was made from. */
export interface DecryptedCopy {
  source: readonly ChatMessage[];
  keyVersion: number;
  rows: readonly ChatMessage[];
}

export type DecryptionPlan =
  /** Nothing is encrypted: the stored rows are shown as they are. */
  | { kind: "as-stored" }
  /** Only rows were added: those from this index on are decrypted and appended to the copy. */
  | { kind: "append"; from: number }
  | { kind: "full" };

/** Rows the copy still shows as ciphertext: the decryption kept the very record it was given. */
function hasUndecrypted(copy: DecryptedCopy): boolean {
  return copy.rows.some((row, index) => row.encrypted && row === copy.source[index]);
}

/**
 * What to decrypt after the conversation or the known keys changed. An edit replaces its record, so
 * earlier rows are compared as records, not only by id.
 */
export function planDecryption(previous: DecryptedCopy | null, source: readonly ChatMessage[], keyVersion: number): DecryptionPlan {
  if (!source.some((row) => row.encrypted)) return { kind: "as-stored" };
  if (!previous || previous.keyVersion !== keyVersion || source.length < previous.source.length) return { kind: "full" };
  for (let i = 0; i < previous.source.length; i++) if (source[i] !== previous.source[i]) return { kind: "full" };
  if (hasUndecrypted(previous)) return { kind: "full" };
  return { kind: "append", from: previous.source.length };
}
