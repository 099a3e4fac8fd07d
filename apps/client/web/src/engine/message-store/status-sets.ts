import { BoundedSet } from "./bounded-collections";

export const MAX_SENT_IDS = 10_000;

/** Stored delivery levels, which only rise. */
export const DELIVERY_SENT = 1;
export const DELIVERY_DELIVERED = 2;
export const DELIVERY_READ = 3;

export type StatusName = "queued" | "sent" | "delivered" | "read" | "failed";

/** The ids marked sent, delivered, read or failed; only the sent set is bounded, keeping the most recent. */
export class StatusSets {
  private readonly sent = new BoundedSet<string>(MAX_SENT_IDS);
  private readonly delivered = new Set<string>();
  private readonly read = new Set<string>();
  private readonly failed = new Set<string>();

  markSent(id: string): void {
    this.sent.add(id);
  }

  /** Marks the ids not yet delivered (and so sent); returns those that changed. */
  markDelivered(ids: readonly string[]): string[] {
    return StatusSets.raise(ids, this.delivered, this.sent);
  }

  /** Marks the ids not yet read (and so delivered); returns those that changed. */
  markRead(ids: readonly string[]): string[] {
    return StatusSets.raise(ids, this.read, this.delivered);
  }

  /** Adds the ids not yet at `level` to it and to the level it implies; returns those that changed. */
  private static raise(ids: readonly string[], level: Set<string>, implied: { add(id: string): void }): string[] {
    const changed = ids.filter((id) => !level.has(id));
    for (const id of changed) {
      level.add(id);
      implied.add(id);
    }
    return changed;
  }

  setFailed(id: string, failed: boolean): void {
    if (failed) this.failed.add(id);
    else this.failed.delete(id);
  }

  /** Statuses as a record loaded with this stored delivery level has them. */
  restore(id: string, level: number): void {
    if (level >= DELIVERY_SENT) this.sent.add(id);
    if (level >= DELIVERY_DELIVERED) this.delivered.add(id);
    if (level >= DELIVERY_READ) this.read.add(id);
  }

  /** Restores as `restore` does, for records older than every one restored so far (oldest first). */
  restoreOlder(records: readonly { id: string; level: number }[]): void {
    const sent: string[] = [];
    for (const { id, level } of records) {
      if (level >= DELIVERY_SENT) sent.push(id);
      if (level >= DELIVERY_DELIVERED) this.delivered.add(id);
      if (level >= DELIVERY_READ) this.read.add(id);
    }
    this.sent.addOlder(sent);
  }

  /** The strongest status: failed, else read, else delivered, else sent, else none. */
  strongest(id: string): Exclude<StatusName, "queued"> | undefined {
    if (this.failed.has(id)) return "failed";
    if (this.read.has(id)) return "read";
    if (this.delivered.has(id)) return "delivered";
    if (this.sent.has(id)) return "sent";
    return undefined;
  }

  /** The delivery level these sets amount to, as the host stores it (0 when none). */
  level(id: string): number {
    if (this.read.has(id)) return DELIVERY_READ;
    if (this.delivered.has(id)) return DELIVERY_DELIVERED;
    return this.sent.has(id) ? DELIVERY_SENT : 0;
  }

  /**
   * Still waiting to go out: neither sent, delivered nor failed. Delivered counts because the sent set
   * is bounded: an old delivered id dropped from it has still gone out.
   */
  isPending(id: string): boolean {
    return !this.sent.has(id) && !this.delivered.has(id) && !this.failed.has(id);
  }

  forget(id: string): void {
    for (const set of [this.sent, this.delivered, this.read, this.failed]) set.delete(id);
  }

  clear(): void {
    for (const set of [this.sent, this.delivered, this.read, this.failed]) set.clear();
  }
}
