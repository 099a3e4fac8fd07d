import { log, peer8 } from "../../diagnostics/logger";
import { isFiniteNumber, isRecord } from "../../network/protocol/fields";
import { MAX_ENCRYPTED_TEXT_LENGTH } from "../../network/protocol/limits";

/** One column change of a replicated table, as the host lists and applies it. */
export interface CrChange {
  table: string;
  pk: string;
  cid: string;
  val: string | null;
  colVersion: number;
  dbVersion: number;
  siteId: string;
  cl: number;
  seq: number;
}

/** A place in a database's change feed: after change `seq` of version `dbVersion`. */
export interface FeedPosition {
  dbVersion: number;
  seq: number;
}

export const MAX_CHANGES_PER_RESPONSE = 10_000;
/** The message body is the longest value: a full-length text sealed for a peer is this much hex. */
export const MAX_VAL_LENGTH = MAX_ENCRYPTED_TEXT_LENGTH;
export const CHANGESET_BUDGET = 1_048_576;
const PER_CHANGE_OVERHEAD = 20;
/** The change of a row's existence rather than of one of its columns. */
export const ROW_CHANGE = "-1";
/**
 * The tables the devices of one identity share and the columns each may change. A change to any other
 * column would make the host refuse it and every change after it in the page, so it is dropped here.
 */
const REPLICATED_COLUMNS: ReadonlyMap<string, ReadonlySet<string>> = new Map([
  [
    "messages",
    new Set([
      ROW_CHANGE,
      "sender_peer_id",
      "sender_name",
      "recipient_peer_id",
      "body",
      "timestamp",
      "encrypted",
      "message_type",
      "reply_to",
      "edited",
      "edited_at",
      "delivered",
      "expires_at",
    ]),
  ],
  ["message_reactions", new Set([ROW_CHANGE, "message_id", "peer_id", "emoji"])],
  ["deleted_messages", new Set([ROW_CHANGE, "deleted_at"])],
]);

export interface CheckedChanges {
  /** What may be applied, in the order received. */
  accepted: CrChange[];
  /** Where the next page starts: after the last change received, or after the last kept one when the budget cut the rest. */
  last?: FeedPosition;
  /** The highest version among the changes received up to `last`. */
  highestVersion?: number;
  /** The budget left changes out: they are to be asked for again. */
  cut: boolean;
}

// The host needs every field to apply a change; anything else would fail the whole batch there.
function asChange(value: unknown): CrChange | null {
  if (!isRecord(value)) return null;
  const { table, pk, cid, colVersion, dbVersion, siteId, cl, seq } = value;
  const val = value.val === undefined ? null : value.val;
  const integers = [dbVersion, cl, seq].every((n) => Number.isSafeInteger(n));
  if (typeof table !== "string" || typeof pk !== "string" || typeof cid !== "string") return null;
  if ((typeof val !== "string" && val !== null) || !isFiniteNumber(colVersion) || !integers || typeof siteId !== "string") return null;
  return { table, pk, cid, val, colVersion, dbVersion: dbVersion as number, siteId, cl: cl as number, seq: seq as number };
}

function size(change: CrChange): number {
  return change.table.length + change.pk.length + change.cid.length + (change.val?.length ?? 0) + PER_CHANGE_OVERHEAD;
}

/**
 * The checks of a received page of changes after its count: malformed changes are dropped silently,
 * those for other tables or columns or with an oversized value with a warning each, and the rest are kept in
 * order while their running size stays within the budget.
 */
export function checkReceivedChanges(received: readonly unknown[], peerId: string): CheckedChanges {
  const checked: CheckedChanges = { accepted: [], cut: false };
  let total = 0;
  for (const value of received) {
    const change = asChange(value);
    if (!change) continue;
    const columns = REPLICATED_COLUMNS.get(change.table);
    if (!columns) {
      log.sync.warn(`rejected change for disallowed table "${change.table}"`);
    } else if (!columns.has(change.cid)) {
      log.sync.warn(`rejected change for unknown column "${change.table}.${change.cid}"`);
    } else if (change.val !== null && change.val.length > MAX_VAL_LENGTH) {
      log.sync.warn("rejected change with oversized val field");
    } else {
      total += size(change);
      if (total > CHANGESET_BUDGET) {
        checked.cut = true;
        continue;
      }
      checked.accepted.push(change);
    }
    if (checked.cut) continue;
    checked.last = { dbVersion: change.dbVersion, seq: change.seq };
    checked.highestVersion = Math.max(checked.highestVersion ?? 0, change.dbVersion);
  }
  if (checked.cut) log.sync.warn(`rejected oversized changeset (${total} bytes) from ${peer8(peerId)}`);
  return checked;
}
