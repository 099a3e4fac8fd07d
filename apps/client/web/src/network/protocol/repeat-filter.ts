export const REPEAT_WINDOW_MS = 300_000;
const PRUNE_ABOVE_ENTRIES = 10_000;
// Edits and deletions are not rate limited, so a peer could fill the map faster than entries age
// out; past this many fresh entries the oldest are forgotten (a forgotten repeat is harmless).
const HARD_CAP_ENTRIES = 100_000;

/** Remembers keys for five minutes from their first sighting, so a repeated edit, deletion or reaction is ignored. */
export class RepeatFilter {
  private readonly firstSeen = new Map<string, number>();

  constructor(private readonly clock: () => number = () => Date.now()) {}

  isRepeat(key: string): boolean {
    const now = this.clock();
    const seen = this.firstSeen.get(key);
    if (seen !== undefined && now - seen < REPEAT_WINDOW_MS) return true;
    // Re-inserting moves the key to the end, keeping the map in first-seen order.
    this.firstSeen.delete(key);
    this.firstSeen.set(key, now);
    if (this.firstSeen.size > PRUNE_ABOVE_ENTRIES) this.prune(now);
    return false;
  }

  get size(): number {
    return this.firstSeen.size;
  }

  /** The map is in first-seen order, so expired keys are all at its front. */
  private prune(now: number): void {
    for (const [key, seen] of this.firstSeen) {
      if (now - seen < REPEAT_WINDOW_MS && this.firstSeen.size <= HARD_CAP_ENTRIES) break;
      this.firstSeen.delete(key);
    }
  }
}

const sharedFilter = new RepeatFilter();

/** True when the same key was seen less than 300000 ms ago (the stored time is not refreshed). */
export function isRepeat(key: string): boolean {
  return sharedFilter.isRepeat(key);
}

/** Keeps repeat keys short whatever the edited text's length: a 53-bit digest stands for the text. */
export function textDigest(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ unit, 2654435761);
    h2 = Math.imul(h2 ^ unit, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}
