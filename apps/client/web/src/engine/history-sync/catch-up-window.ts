import type { ChatMessage } from "../message-store";
import { fillPage, type PageLimits } from "./page-fill";

/** A range of message ids: above `after` when given, up to and including `until` when given. */
export interface IdRange {
  after?: string;
  until?: string;
}

/** The index of the first entry whose id sorts above `after` (ids compare as plain strings). */
function firstAbove<T>(list: readonly T[], after: string | undefined, idOf: (entry: T) => string): number {
  if (after === undefined) return 0;
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (idOf(list[middle]!) <= after) low = middle + 1;
    else high = middle;
  }
  return low;
}

function* from<T>(list: readonly T[], start: number): Generator<T> {
  for (let i = start; i < list.length; i++) yield list[i]!;
}

/**
 * The next request window of a catch-up: the requester's own ids above `after`, as many as one request
 * may list. When they do not all fit, the window ends at the last listed id, and the ids past it wait
 * for the next window; otherwise the window is open-ended.
 */
export function knownIdsWindow(sortedIds: readonly string[], after: string | undefined, limits: PageLimits): { knownIds: string[]; until?: string } {
  const page = fillPage(from(sortedIds, firstAbove(sortedIds, after, (id) => id)), limits);
  return page.full ? { knownIds: page.items, until: page.items[page.items.length - 1]! } : { knownIds: page.items };
}

/**
 * The records of several conversations (each sorted by id) that fall in the range, merged into one id
 * order, each id once. Lazy, so a page reads only what it takes.
 */
export function* recordsInRange(lists: readonly (readonly ChatMessage[])[], range: IdRange): Generator<ChatMessage> {
  const next = lists.map((list) => firstAbove(list, range.after, (message) => message.id));
  let last: string | undefined;
  for (;;) {
    let pick = -1;
    for (let i = 0; i < lists.length; i++) {
      const candidate = lists[i]![next[i]!];
      if (candidate && (pick < 0 || candidate.id < lists[pick]![next[pick]!]!.id)) pick = i;
    }
    if (pick < 0) return;
    const record = lists[pick]![next[pick]!]!;
    next[pick] = next[pick]! + 1;
    if (range.until !== undefined && record.id > range.until) return;
    if (record.id === last) continue;
    last = record.id;
    yield record;
  }
}
