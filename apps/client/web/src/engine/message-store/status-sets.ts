import { BoundedSet } from "./bounded-collections";

export const MAX_SENT_IDS = 10_000;

/** Stored delivery levels, which only rise. */
export const DELIVERY_SENT = 1;
export const DELIVERY_DELIVERED = 2;
export const DELIVERY_READ = 3;

export type StatusName = "queued" | "sent" | "delivered" | "read" | "failed";

/**
 * The ids marked sent, delivered, read or failed. Delivered and read are one level per id (read
 * implies delivered), so loading a long history costs one map entry per row, not one per set. Only
 * the sent marks are bounded, keeping the most recent.
 */
export class StatusSets {
  private readonly sent = new BoundedSet<string>(MAX_SENT_IDS);
  /** DELIVERY_DELIVERED or DELIVERY_READ; ids below that have no entry. */
  private readonly reached = new Map<string, number>();
  private readonly failed = new Set<string>();

  markSent(id: string): void {
    this.sent.add(id);
  }

  /** Marks the ids not yet delivered (and so sent); returns those that changed. */
  markDelivered(ids: readonly string[]): string[] {
    const changed = ids.filter((id) => this.raise(id, DELIVERY_DELIVERED));
    for (const id of changed) this.sent.add(id);
    return changed;
  }

  /** Marks the ids not yet read (and so delivered); returns those that changed. */
  markRead(ids: readonly string[]): string[] {
    return ids.filter((id) => this.raise(id, DELIVERY_READ));
  }

  /** Lifts the id's delivered-or-read level to `level`; false when it was there already. */
  private raise(id: string, level: number): boolean {
    if ((this.reached.get(id) ?? 0) >= level) return false;
    this.reached.set(id, level);
    return true;
  }

  setFailed(id: string, failed: boolean): void {
    if (failed) this.failed.add(id);
    else this.failed.delete(id);
  }

  /** Statuses as a record loaded with this stored delivery level has them; none is lowered. */
  restore(id: string, level: number): void {
    if (level >= DELIVERY_SENT) this.sent.add(id);
    if (level >= DELIVERY_DELIVERED) this.raise(id, Math.min(level, DELIVERY_READ));
  }

  /**
   * Restores as `restore` does, for records older than every one restored so far (oldest first), as
   * loading history newest first finds them.
   */
  restoreOlder(records: readonly { id: string; deliveryStatus?: number }[]): void {
    const sent: string[] = [];
    for (const { id, deliveryStatus: level = 0 } of records) {
      if (level < DELIVERY_SENT) continue;
      sent.push(id);
      if (level >= DELIVERY_DELIVERED) this.raise(id, Math.min(level, DELIVERY_READ));
    }
    this.sent.addOlder(sent);
  }

  /** The strongest status: failed, else read, else delivered, else sent, else none. */
  strongest(id: string): Exclude<StatusName, "queued"> | undefined {
    if (this.failed.has(id)) return "failed";
    const reached = this.reached.get(id);
    if (reached !== undefined) return reached === DELIVERY_READ ? "read" : "delivered";
    return this.sent.has(id) ? "sent" : undefined;
  }

  /** The delivery level these sets amount to, as the host stores it (0 when none). */
  level(id: string): number {
    return this.reached.get(id) ?? (this.sent.has(id) ? DELIVERY_SENT : 0);
  }

  /**
   * Still waiting to go out: neither sent, delivered nor failed. Delivered counts because the sent set
   * is bounded: an old delivered id dropped from it has still gone out.
   */
  isPending(id: string): boolean {
    return !this.sent.has(id) && !this.reached.has(id) && !this.failed.has(id);
  }

  forget(id: string): void {
    this.sent.delete(id);
    this.reached.delete(id);
    this.failed.delete(id);
  }

  clear(): void {
    this.sent.clear();
    this.reached.clear();
    this.failed.clear();
  }
}
