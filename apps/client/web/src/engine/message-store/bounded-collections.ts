/*
 * Both collections find their oldest entry with one iterator kept between calls. Set and Map
 * iterators are live: they skip entries deleted ahead of them and reach entries added later (a
 * clear included), and every entry behind ours was dropped by us. A fresh iterator per drop steps
 * over every slot deleted so far, which made filling a full collection quadratic.
 */

/** A set that remembers insertion order and drops its oldest entries past a limit. */
export class BoundedSet<T> {
  private readonly items = new Set<T>();
  private readonly oldest = this.items.values();

  constructor(private readonly limit: number) {}

  add(item: T): void {
    if (this.items.has(item)) return;
    this.items.add(item);
    if (this.items.size > this.limit) this.items.delete(this.oldest.next().value as T);
  }

  /**
   * Adds items older than every one held (oldest first), as loading history newest first finds
   * them: they are the first to go, and only as many as there is room for are kept.
   */
  addOlder(items: readonly T[]): void {
    const room = this.limit - this.items.size;
    if (room <= 0) return;
    const older = items.filter((item) => !this.items.has(item)).slice(-room);
    if (older.length === 0) return;
    const newer = [...this.items];
    this.items.clear();
    for (const item of older) this.items.add(item);
    for (const item of newer) this.items.add(item);
  }

  has(item: T): boolean {
    return this.items.has(item);
  }

  delete(item: T): boolean {
    return this.items.delete(item);
  }

  clear(): void {
    this.items.clear();
  }

  get size(): number {
    return this.items.size;
  }
}

/** A map that drops its oldest entries (by first insertion) past a limit. */
export class BoundedMap<K, V> {
  private readonly entries = new Map<K, V>();
  private readonly oldest = this.entries.keys();

  constructor(private readonly limit: number) {}

  set(key: K, value: V): void {
    this.entries.set(key, value);
    if (this.entries.size > this.limit) this.entries.delete(this.oldest.next().value as K);
  }

  get(key: K): V | undefined {
    return this.entries.get(key);
  }

  delete(key: K): boolean {
    return this.entries.delete(key);
  }

  clear(): void {
    this.entries.clear();
  }

  get size(): number {
    return this.entries.size;
  }
}
