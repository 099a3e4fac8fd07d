import type { ChatMessage } from "../../network/protocol/chat-message";

/** Index of the first entry whose id is not below `id` (the insertion point). */
export function lowerBound(list: readonly ChatMessage[], id: string): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (list[middle]!.id < id) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Inserts keeping ascending id order; appending in order (the loading case) costs no search. */
export function insertSorted(list: ChatMessage[], message: ChatMessage): void {
  const last = list[list.length - 1];
  if (!last || last.id < message.id) {
    list.push(message);
    return;
  }
  list.splice(lowerBound(list, message.id), 0, message);
}

/** Removes the entry with this id; true when there was one. */
export function removeSorted(list: ChatMessage[], id: string): boolean {
  const index = lowerBound(list, id);
  if (list[index]?.id !== id) return false;
  list.splice(index, 1);
  return true;
}

/** Up to this many additions are spliced in one by one; more are merged in one pass. */
const SPLICED_ADDITIONS = 16;

/**
 * Inserts `additions` (ascending, none of their ids in `list`) keeping ascending id order, in place:
 * a long batch costs one pass over the list, not one shift of it per addition.
 */
export function mergeSorted(list: ChatMessage[], additions: readonly ChatMessage[]): void {
  if (additions.length === 0) return;
  const last = list[list.length - 1];
  if (!last || last.id < additions[0]!.id) {
    for (const message of additions) list.push(message);
    return;
  }
  if (additions.length <= SPLICED_ADDITIONS) {
    for (const message of additions) insertSorted(list, message);
    return;
  }
  const merged = new Array<ChatMessage>(list.length + additions.length);
  let from = 0;
  let added = 0;
  for (let at = 0; at < merged.length; at++) {
    const next = list[from];
    merged[at] = next && (added === additions.length || next.id < additions[added]!.id) ? list[from++]! : additions[added++]!;
  }
  for (let at = 0; at < merged.length; at++) list[at] = merged[at]!;
}
