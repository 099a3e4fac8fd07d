/** Deletes first-inserted entries until at most `limit` remain (Set and Map both iterate in insertion order). */
function dropOldest<K>(entries: { readonly size: number; keys(): Iterable<K>; delete(key: K): boolean }, limit: number): void {
  for (const oldest of entries.keys()) {
    if (entries.size <= limit) return;
    entries.delete(oldest);
  }
}

/** A set that remembers insertion order and drops its oldest entries past a limit. */
export class BoundedSet<T> {
  private readonly items = new Set<T>();

  constructor(private readonly limit: number) {}

  add(item: T): void {
    if (this.items.has(item)) return;
    this.items.add(item);
    dropOldest(this.items, this.limit);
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

  constructor(private readonly limit: number) {}

  set(key: K, value: V): void {
    this.entries.set(key, value);
    dropOldest(this.entries, this.limit);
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
