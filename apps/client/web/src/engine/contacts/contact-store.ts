import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";

export type ContactStatus = "pending" | "accepted";
export type ContactDirection = "incoming" | "outgoing";

export interface Contact {
  peerId: string;
  /** Learnt with the request or response; empty for a request the local user made. */
  displayName: string;
  /** Milliseconds since the epoch for records made in this run; loaded records carry the stored value. */
  addedAt: number;
  status: ContactStatus;
  direction: ContactDirection;
}

/** A contact as `db_get_contacts` gives it. */
export interface ContactRow {
  peerId: string;
  displayName: string;
  addedAt: number;
  status: string;
  direction: string;
}

/** Stored rows hold whatever strings were written; anything unknown reads as the defaults. */
function contactFromRow(row: ContactRow): Contact {
  return {
    peerId: row.peerId,
    displayName: row.displayName,
    addedAt: row.addedAt,
    status: row.status === "pending" ? "pending" : "accepted",
    direction: row.direction === "incoming" ? "incoming" : "outgoing",
  };
}

/**
 * The user's contacts by peer id. Every change updates memory and notifies first, then persists in the
 * background; a failed write is logged and never undone.
 */
export class ContactStore {
  readonly changes = new ChangeNotifier();
  private readonly contacts = new Map<string, Contact>();

  getContact(peerId: string): Contact | undefined {
    return this.contacts.get(peerId);
  }

  contactStatus(peerId: string): Pick<Contact, "status" | "direction"> | undefined {
    const contact = this.contacts.get(peerId);
    return contact && { status: contact.status, direction: contact.direction };
  }

  acceptedContacts(): Contact[] {
    return [...this.contacts.values()].filter((contact) => contact.status === "accepted");
  }

  incomingContactRequests(): Contact[] {
    return [...this.contacts.values()].filter((c) => c.status === "pending" && c.direction === "incoming");
  }

  isAcceptedContact(peerId: string): boolean {
    return this.contacts.get(peerId)?.status === "accepted";
  }

  addContact(
    peerId: string,
    displayName: string,
    status: ContactStatus = "accepted",
    direction: ContactDirection = "outgoing",
  ): Promise<void> {
    this.contacts.set(peerId, { peerId, displayName, addedAt: Date.now(), status, direction });
    this.changes.notify();
    return invoke("db_add_contact", { peerId, displayName, status, direction }).then(
      () => undefined,
      (error: unknown) => log.db.error("failed to persist contact:", error),
    );
  }

  /** Persisted even when the record is not in memory, so a stored row never lags behind. */
  setContactStatus(peerId: string, status: ContactStatus): Promise<void> {
    const contact = this.contacts.get(peerId);
    if (contact) {
      this.contacts.set(peerId, { ...contact, status });
      this.changes.notify();
    }
    return invoke("db_update_contact_status", { peerId, status }).then(
      () => undefined,
      (error: unknown) => log.db.error("failed to update contact status:", error),
    );
  }

  removeContact(peerId: string): Promise<void> {
    if (this.contacts.delete(peerId)) this.changes.notify();
    return invoke("db_remove_contact", { peerId }).then(
      () => undefined,
      (error: unknown) => log.db.error("failed to remove contact:", error),
    );
  }

  async loadContacts(): Promise<void> {
    try {
      const rows = await invoke<ContactRow[]>("db_get_contacts");
      for (const row of rows) this.contacts.set(row.peerId, contactFromRow(row));
      this.changes.notify();
      log.db.info(`loaded ${rows.length} contacts`);
    } catch (error) {
      log.db.warn("failed to load contacts:", error);
    }
  }

  /** Enters a record the caller has already persisted; the caller notifies once for a batch. */
  enterMigrated(contact: Contact): void {
    this.contacts.set(contact.peerId, contact);
  }
}

export const contactStore = new ContactStore();
