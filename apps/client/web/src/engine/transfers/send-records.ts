import { log } from "../../diagnostics/logger";
import type { TransferHost } from "./transfer-host";
import { isSendableSize } from "./transfer-model";

/** What the sending side keeps of a file it offered, until a send of it completes. */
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
}

const keyOf = (fileId: string) => `file-send:${fileId}`;

function parseRecord(fileId: string, text: string | null): SendRecord | undefined {
  if (!text) return undefined;
  try {
    const value = JSON.parse(text) as Partial<SendRecord>;
    const valid =
      value.fileId === fileId &&
      typeof value.peerId === "string" &&
      typeof value.path === "string" &&
      typeof value.fileName === "string" &&
      typeof value.fileSize === "number" &&
      isSendableSize(value.fileSize) &&
      typeof value.fingerprint === "string" &&
      typeof value.shown === "boolean";
    return valid ? (value as SendRecord) : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The sending side's records, in memory and in the database's settings, so that a receiver can accept
 * or resume after this side restarted. The local path stays in this device's settings table, which is
 * never replicated or sent to peers.
 */
export class SendRecords {
  private readonly records = new Map<string, SendRecord>();

  constructor(private readonly host: TransferHost) {}

  async save(record: SendRecord): Promise<void> {
    this.records.set(record.fileId, record);
    try {
      await this.host.setSetting(keyOf(record.fileId), JSON.stringify(record));
    } catch (error) {
      log.file.warn(`failed to keep send record for ${record.fileId} — resumable only until restart:`, error);
    }
  }

  /** The record of a file offered to `peerId`, from memory or else from the database. */
  async find(fileId: string, peerId: string): Promise<SendRecord | undefined> {
    let record = this.records.get(fileId);
    if (!record) {
      try {
        record = parseRecord(fileId, await this.host.getSetting(keyOf(fileId)));
      } catch (error) {
        log.file.warn(`failed to read send record for ${fileId}:`, error);
      }
      if (record) this.records.set(fileId, record);
    }
    return record?.peerId === peerId ? record : undefined;
  }

  /** A completed send can no longer be resumed. The settings table has no removal: an empty value stands for none. */
  async forget(fileId: string): Promise<void> {
    this.records.delete(fileId);
    try {
      await this.host.setSetting(keyOf(fileId), "");
    } catch (error) {
      log.file.warn(`failed to forget send record for ${fileId}:`, error);
    }
  }
}
