import { log } from "../../diagnostics/logger";
import { ulid } from "../../lib/ulid";
import type { PacedLinks } from "../../network/peer-channel";
import type { PeerMessageMap } from "../../network/protocol";
import { sendChunks } from "./chunk-sender";
import { SendWindow } from "./send-window";
import { fileFingerprint } from "./fingerprint";
import type { SendRecord, SendRecords } from "./send-records";
import type { TransferHost } from "./transfer-host";
import {
  MAX_CHANNEL_MESSAGE_BYTES,
  MAX_CHUNKS,
  MAX_DIR_FILES,
  MAX_DIR_OFFERS,
  MAX_FILE_SIZE,
  chunkCount,
  type DirFile,
} from "./transfer-model";
import type { TransferStore } from "./transfer-store";

/** What a "file-offer" record of the conversation says. */
export interface OfferBody {
  fileId: string;
  fileName: string;
  fileSize: number;
}

/** Adds the conversation's "file-offer" record: one we sent to the peer, or one the peer (so named) sent us. */
export type OfferRecorder = (direction: "sent" | "received", peerId: string, peerName: string, offer: OfferBody) => void;

type Message<K extends keyof PeerMessageMap> = PeerMessageMap[K];

/** Transfer messages go without a protocol version. */
const encode = (message: Record<string, unknown>) => JSON.stringify(message);

/**
 * The sending side: offers of files and directories, and the chunks once an offer is accepted or a
 * transfer resumed. What was offered is kept in SendRecords, so a receiver can accept or resume after
 * this side restarted.
 */
export class FileSender {
  /** Directory offers made here: id to the offered peer and its files by name. */
  private readonly dirPaths = new Map<string, { peerId: string; paths: Map<string, string> }>();
  /** The running send of each file, so that a resume replaces it instead of running beside it. */
  private readonly runs = new Map<string, { id: number; peerId: string; window?: SendWindow }>();
  private runCounter = 0;

  constructor(
    private readonly store: TransferStore,
    private readonly host: TransferHost,
    private readonly records: SendRecords,
    private readonly links: PacedLinks,
    private readonly recordOffer: OfferRecorder,
  ) {}

  /** Shows the files this side sent whole before a restart as sent. */
  async restore(): Promise<void> {
    for (const record of await this.records.all()) {
      if (!record.shown || !record.sent || this.store.get(record.fileId)) continue;
      this.store.put({
        fileId: record.fileId,
        fileName: record.fileName,
        fileSize: record.fileSize,
        peerId: record.peerId,
        direction: "send",
        progress: 1,
        status: "complete",
        savedPath: record.path,
        fileHash: record.fingerprint,
      });
    }
  }

  async sendFileOffer(peerId: string, path: string): Promise<void> {
    const channel = this.links.channelTo(peerId);
    if (!channel.isOpen) return;
    try {
      const entry = await this.host.findEntry(path);
      if (!entry) return;
      if (entry.size > MAX_FILE_SIZE) return log.file.warn(`file too large to send (${entry.size} bytes)`);
      if (entry.size === 0) return log.file.warn(`file is empty — not sending ${entry.name}`);
      if (!this.store.admits(entry.size)) return log.file.warn("too many in-flight transfers — rejecting new send");
      const fileId = ulid();
      const fingerprint = await fileFingerprint(this.host, path, entry.size);
      const record: SendRecord = { fileId, peerId, path, fileName: entry.name, fileSize: entry.size, fingerprint, shown: true };
      await this.records.save(record);
      this.store.put({
        fileId,
        fileName: entry.name,
        fileSize: entry.size,
        peerId,
        direction: "send",
        progress: 0,
        status: "pending",
        savedPath: path,
        fileHash: fingerprint,
      });
      channel.send(encode({ type: "file-offer", fileId, fileName: entry.name, fileSize: entry.size, acks: true }));
      this.recordOffer("sent", peerId, "", { fileId, fileName: entry.name, fileSize: entry.size });
    } catch (error) {
      log.file.error("sendFileOffer failed:", error);
    }
  }

  sendDirOffer(peerId: string, dirPath: string, files: readonly DirFile[]): void {
    const channel = this.links.channelTo(peerId);
    if (!channel.isOpen) return;
    if (files.length > MAX_DIR_FILES) return log.file.warn(`dir offer too large (${files.length} files)`);
    const dirId = crypto.randomUUID();
    const dirName = dirPath.slice(dirPath.lastIndexOf("/") + 1);
    const text = encode({ type: "dir-offer", dirId, dirName, files: files.map(({ name, size }) => ({ name, size })) });
    const bytes = new TextEncoder().encode(text).length;
    if (bytes > MAX_CHANNEL_MESSAGE_BYTES) return log.file.warn(`dir offer too large (${bytes} bytes)`);
    // Later entries with the same name replace earlier ones.
    this.dirPaths.set(dirId, { peerId, paths: new Map(files.map((file) => [file.name, file.path])) });
    for (const old of [...this.dirPaths.keys()].slice(0, -MAX_DIR_OFFERS)) this.dirPaths.delete(old);
    channel.send(text);
  }

  async handleFileRequest(peerId: string, message: Message<"file-request">): Promise<void> {
    const path = this.dirPaths.get(message.dirId);
    const filePath = path?.peerId === peerId ? path.paths.get(message.fileName) : undefined;
    if (filePath === undefined) return;
    const entry = await this.host.findEntry(filePath);
    if (!entry) return;
    if (entry.size > MAX_FILE_SIZE) return log.file.warn(`requested file too large (${entry.size} bytes)`);
    if (!this.store.admits(entry.size)) return log.file.warn("too many in-flight transfers — rejecting request");
    const fileId = crypto.randomUUID();
    const fingerprint = await fileFingerprint(this.host, filePath, entry.size);
    await this.records.save({ fileId, peerId, path: filePath, fileName: entry.name, fileSize: entry.size, fingerprint, shown: false });
    this.links.channelTo(peerId).send(encode({ type: "file-offer", fileId, fileName: entry.name, fileSize: entry.size, acks: true }));
  }

  async handleAccept(peerId: string, message: Message<"file-accept">): Promise<void> {
    const record = await this.records.find(message.fileId, peerId);
    if (!record) return;
    const entry = await this.host.findEntry(record.path);
    if (!entry) return;
    if (entry.size !== record.fileSize) return this.refuseChangedFile(record, entry.size);
    this.store.update(record.fileId, { status: "transferring" });
    await this.run(record, 0, message.window);
  }

  async handleResumeRequest(peerId: string, message: Message<"resume-transfer">): Promise<void> {
    const { fileId, receivedChunks, totalChunks } = message;
    const reject = (reason: string) => this.links.channelTo(peerId).send(encode({ type: "resume-reject", fileId, reason }));
    const record = await this.records.find(fileId, peerId);
    if (!record) {
      reject("no-state");
      return log.file.info(`rejected resume for ${fileId} — no local state`);
    }
    const entry = await this.host.findEntry(record.path);
    const fingerprint = entry ? await fileFingerprint(this.host, record.path, message.fileSize) : "";
    const changed = entry?.size !== record.fileSize || fingerprint !== record.fingerprint;
    if (changed || (message.fileHash !== "" && message.fileHash !== record.fingerprint)) {
      reject("file-modified");
      return log.file.info(`rejected resume for ${fileId} — file modified since last transfer`);
    }
    if (message.fileSize !== record.fileSize || totalChunks !== chunkCount(message.fileSize) || receivedChunks > totalChunks) {
      reject("unknown");
      return log.file.warn(`rejected resume for ${fileId} — chunk count mismatch`);
    }
    const { window } = message;
    this.links.channelTo(peerId).send(encode({ type: "resume-accept", fileId, startChunk: receivedChunks, window }));
    this.showResumed(record);
    log.file.info(`accepted resume for ${record.fileName}, sending from chunk ${receivedChunks}/${totalChunks}`);
    await this.run(record, receivedChunks, window);
  }

  /** The receiver stored what came before `nextChunk`: a paced send to it may go further. */
  handleAck(peerId: string, message: Message<"file-ack">): void {
    const run = this.runs.get(message.fileId);
    if (run?.peerId === peerId) run.window?.ack(message.nextChunk);
  }

  /** The peer's link closed: unanswered offers fail (an accept still works later), running sends pause. */
  markPeerClosed(peerId: string): void {
    for (const transfer of this.store.all()) {
      if (transfer.peerId !== peerId || transfer.direction !== "send") continue;
      if (transfer.status === "pending") this.store.update(transfer.fileId, { status: "error" });
      if (transfer.status === "transferring") {
        this.endRun(transfer.fileId);
        this.store.update(transfer.fileId, { status: "interrupted" });
      }
    }
  }

  /**
   * Sends from `startChunk`, paced on the receiver's acknowledgements when it named a window; a send of
   * the same file still running stops.
   */
  private async run(record: SendRecord, startChunk: number, windowSize?: number): Promise<void> {
    const { fileId } = record;
    const total = chunkCount(record.fileSize);
    if (total > MAX_CHUNKS) return this.fail(fileId, `too many chunks (${total})`);
    if (startChunk >= total) return this.fail(fileId, `startChunk ${startChunk} >= totalChunks ${total}`);
    this.endRun(fileId);
    const id = ++this.runCounter;
    const window = windowSize === undefined ? undefined : new SendWindow(windowSize, startChunk);
    this.runs.set(fileId, { id, peerId: record.peerId, window });
    const isCurrent = () => this.runs.get(fileId)?.id === id;
    try {
      const outcome = await sendChunks(this.links.channelTo(record.peerId), {
        fileId,
        totalChunks: total,
        startChunk,
        readChunks: (first, count) => this.host.readChunks(record.path, first, count),
        onProgress: (done) => this.store.update(fileId, { progress: done / total }),
        isCurrent,
        window,
      });
      if (outcome === "superseded") return;
      this.runs.delete(fileId);
      if (outcome === "interrupted") {
        log.file.warn("data channel closed during transfer");
        this.store.update(fileId, { status: "interrupted" });
        return;
      }
      this.store.update(fileId, { status: "complete", progress: 1 });
      if (record.shown && !record.sent) await this.records.save({ ...record, sent: true });
    } catch (error) {
      if (isCurrent()) this.runs.delete(fileId);
      log.file.warn("send error:", error);
      this.store.update(fileId, { status: "error", error: "The file could not be read" });
    }
  }

  /** Stops the file's running send, also one waiting for acknowledgements. */
  private endRun(fileId: string): void {
    this.runs.get(fileId)?.window?.close();
    this.runs.delete(fileId);
  }

  private fail(fileId: string, warning: string): void {
    log.file.warn(warning);
    this.store.update(fileId, { status: "error" });
  }

  /** Tells the receiver at once instead of letting its chunk checks refuse everything until it stalls. */
  private refuseChangedFile(record: SendRecord, size: number): void {
    log.file.warn(`file ${record.fileName} changed size since it was offered (${record.fileSize} → ${size} bytes) — not sending`);
    this.store.update(record.fileId, { status: "error", error: "The file changed size after it was offered" });
    this.links.channelTo(record.peerId).send(encode({ type: "resume-reject", fileId: record.fileId, reason: "file-modified" }));
  }

  private showResumed(record: SendRecord): void {
    if (this.store.get(record.fileId)) {
      this.store.update(record.fileId, { status: "transferring", peerId: record.peerId, error: undefined });
    } else if (record.shown) {
      this.store.put({
        fileId: record.fileId,
        fileName: record.fileName,
        fileSize: record.fileSize,
        peerId: record.peerId,
        direction: "send",
        progress: 0,
        status: "transferring",
        savedPath: record.path,
        fileHash: record.fingerprint,
      });
    }
  }
}
