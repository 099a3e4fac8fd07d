import type { MessageStore } from "../message-store";
import type { CrChange } from "./change-checks";

/** The rows a page of applied changes touched, by the message each belongs to. */
export interface TouchedRows {
  /** Messages created, changed or deleted (a tombstone names the message it deletes). */
  messageIds: string[];
  /** Messages whose reactions changed. */
  reactionMessageIds: string[];
}

/** The text of a quoted SQL text literal ('it''s' gives it's); null for any other literal. */
export function unquoteSqlText(literal: string): string | null {
  if (literal.length < 2 || !literal.startsWith("'") || !literal.endsWith("'")) return null;
  const inner = literal.slice(1, -1);
  if (inner.replaceAll("''", "").includes("'")) return null;
  return inner.replaceAll("''", "'");
}

/** A reaction row's key is the JSON array [message id, peer id, emoji]. */
function reactedMessageId(key: string): string | null {
  try {
    const fields: unknown = JSON.parse(key);
    return Array.isArray(fields) && fields.length === 3 && typeof fields[0] === "string" ? fields[0] : null;
  } catch {
    return null;
  }
}

export function touchedRows(changes: readonly CrChange[]): TouchedRows {
  const messageIds = new Set<string>();
  const reactionMessageIds = new Set<string>();
  for (const change of changes) {
    const key = unquoteSqlText(change.pk);
    if (key === null) continue;
    if (change.table === "message_reactions") {
      const messageId = reactedMessageId(key);
      if (messageId !== null) reactionMessageIds.add(messageId);
    } else {
      messageIds.add(key);
    }
  }
  return { messageIds: [...messageIds], reactionMessageIds: [...reactionMessageIds] };
}

/** Brings the store's view of what the changes touched in line with the database they were applied to. */
export async function showReplicated(store: MessageStore, changes: readonly CrChange[]): Promise<void> {
  const touched = touchedRows(changes);
  await store.showStored(touched.messageIds);
  await store.showStoredReactions(touched.reactionMessageIds);
}
