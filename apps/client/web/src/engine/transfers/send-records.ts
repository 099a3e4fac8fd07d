import { log } from "../../diagnostics/logger";
import type { TransferHost } from "./transfer-host";
import { isSendableSize } from "./transfer-model";

/** What the sending side keeps of a file it offered. */
export interface SendRecord {
  fileId: string;
  /** The peer it was offered to: only that peer may accept or resume it. */
  peerId: string;
  path: string;
  fileName: string;
  fileSize: number;
  fingerprint: string;
  /** False for files sent from a directory offer, which show no progress here. */
  shown: boolean;
  /** Every chunk went out once, so the card shows it sent after a restart. */
  sent?: boolean;
}

/** One settings entry holds them all, so they stay bounded without a way to remove entries. */
const SETTING_KEY = "file-send-records";
/** The newest offers kept; an older one can no longer be accepted or resumed. */
export const MAX_SEND_RECORDS = 500;

function isRecord(value: unknown): value is SendRecord {
  const r = value as Partial<SendRecord> | null;
  return (
    typeof r === "object" &&
    r !== null &&
    typeof r.fileId === "string" &&
    typeof r.peerId === "string" &&
    typeof r.path === "string" &&
    typeof r.fileName === "string" &&
    typeof r.fileSize === "number" &&
    isSendableSize(r.fileSize) &&
    typeof r.fingerprint === "string" &&
    typeof r.shown === "boolean" &&
    (r.sent === undefined || typeof r.sent === "boolean")
  );
}

function parseRecords(text: string | null): SendRecord[] {
  try {
    const value: unknown = JSON.parse(text ?? "[]");
    return Array.isArray(value) ? value.filter(isRecord) : [];
  } catch {
    return [];
  }
}

/**
 * The files this side offered, kept in the database's settings so that a receiver can accept or resume
 * after this side restarted. A record outlives a send that went out whole: the last chunks may still
 * have been on their way when the link dropped. The local paths stay in this device's settings table,
 * which is never replicated or sent to peers.
 */
export class SendRecords {
  /** Oldest first. */
  private readonly records = new Map<string, SendRecord>();
  private loading: Promise<void> | null = null;
  private writing: Promise<void> = Promise.resolve();

  constructor(private readonly host: TransferHost) {}

  async save(record: SendRecord): Promise<void> {
    await this.load();
    this.records.delete(record.fileId);
    this.records.set(record.fileId, record);
    for (const old of [...this.records.keys()].slice(0, -MAX_SEND_RECORDS)) this.records.delete(old);
    const text = JSON.stringify([...this.records.values()]);
    // Written one after another, so the last write holds the newest list.
    this.writing = this.writing
      .then(() => this.host.setSetting(SETTING_KEY, text))
      .catch((error: unknown) => log.file.warn("failed to keep send records — offers resumable only until restart:", error));
    await this.writing;
  }

  /** The record of a file offered to `peerId`. */
  async find(fileId: string, peerId: string): Promise<SendRecord | undefined> {
    await this.load();
    const record = this.records.get(fileId);
    return record?.peerId === peerId ? record : undefined;
  }

  /** Every record kept, oldest first. */
  async all(): Promise<SendRecord[]> {
    await this.load();
    return [...this.records.values()];
  }

  private load(): Promise<void> {
    this.loading ??= this.host
      .getSetting(SETTING_KEY)
      .then((text) => {
        for (const record of parseRecords(text)) if (!this.records.has(record.fileId)) this.records.set(record.fileId, record);
      })
      .catch((error: unknown) => log.file.warn("failed to read send records:", error));
    return this.loading;
  }
}
