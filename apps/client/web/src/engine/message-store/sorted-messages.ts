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
