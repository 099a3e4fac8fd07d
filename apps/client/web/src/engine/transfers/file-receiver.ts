import { log } from "../../diagnostics/logger";
import { base64ByteLength } from "../../lib/base64";
import type { PacedLinks, PeerChannel } from "../../network/peer-channel";
import type { PeerMessageMap } from "../../network/protocol";
import { ACK_EVERY_CHUNKS, ChunkWriter, RECEIVE_WINDOW_CHUNKS, type ChunkWritten } from "./chunk-writer";
import type { OfferRecorder } from "./file-sender";
import { StallWatch } from "./stall-watch";
import { isStorageFailure, type ReceiveState, type TransferHost } from "./transfer-host";
import {
  MAX_CHUNKS,
  MAX_CHUNK_DATA_LENGTH,
  MAX_DIR_FILES,
  MAX_DIR_OFFERS,
  MAX_FILE_NAME_LENGTH,
  MAX_FILE_SIZE,
  MAX_PENDING_OFFERS,
  STALL_TIMEOUT_MS,
  chunkCount,
  isSendableSize,
  isTransferId,
  type FileTransfer,
} from "./transfer-model";
import type { TransferStore } from "./transfer-store";

type Message<K extends keyof PeerMessageMap> = PeerMessageMap[K];

const encode = (message: Record<string, unknown>) => JSON.stringify(message);

/**
 * The receiving side: offers awaiting the user, chunks written to the host's temporary file as they
 * arrive, the save into the desktop folder once all are held, and resuming what a closed link, a stall
 * or a restart of either side interrupted.
 */
export class FileReceiver {
  /** A stalled receive keeps its chunks and asks again while the link is still open. */
  private readonly stalls = new StallWatch(STALL_TIMEOUT_MS, (fileId) => this.stalled(fileId));
  /** The first chunk each receive still lacks: where a resume starts. */
  private readonly nextChunks = new Map<string, number>();
  private readonly finishing = new Set<string>();
  /**
   * Receives that dropped a chunk for a full write queue: every later chunk is dropped too, and once the
   * queue is written the receive asks for all of them again.
   */
  private readonly overflowed = new Set<string>();
  /**
   * The chunk a resume asked for. Chunks of the interrupted run still on the way come before it on the
   * ordered channel; they are dropped, since the resumed run sends them again.
   */
  private readonly awaitedChunks = new Map<string, number>();
  /**
   * Receives whose sender paces on our acknowledgements, with the chunk last acknowledged: each write
   * that stores more says so, which lets the sender go on.
   */
  private readonly acked = new Map<string, number>();
  private readonly writer: ChunkWriter;

  constructor(
    private readonly store: TransferStore,
    private readonly host: TransferHost,
    private readonly links: PacedLinks,
    private readonly recordOffer: OfferRecorder,
  ) {
    this.writer = new ChunkWriter(host);
  }

  /**
   * Takes up the receives the host kept from an earlier run (whole ones are saved at once), and shows
   * the files received earlier as done.
   */
  async restore(): Promise<void> {
    await this.restoreFinished();
    let kept: ReceiveState[];
    try {
      kept = await this.host.listReceives();
    } catch (error) {
      return log.file.warn("failed to list interrupted transfers:", error);
    }
    for (const state of kept) {
      if (this.store.get(state.fileId)) continue;
      this.nextChunks.set(state.fileId, state.nextChunk);
      const whole = state.heldChunks === state.totalChunks;
      this.store.put({
        fileId: state.fileId,
        fileName: state.fileName,
        fileSize: state.fileSize,
        peerId: state.peerId,
        direction: "receive",
        progress: state.heldChunks / state.totalChunks,
        status: whole ? "transferring" : "interrupted",
        totalChunks: state.totalChunks,
        receivedChunks: state.heldChunks,
      });
      if (whole) await this.finish(state.fileId);
    }
  }

  private async restoreFinished(): Promise<void> {
    try {
      for (const saved of await this.host.listFinished()) {
        if (this.store.get(saved.fileId)) continue;
        this.store.put({
          fileId: saved.fileId,
          fileName: saved.fileName,
          fileSize: saved.fileSize,
          peerId: saved.peerId,
          direction: "receive",
          progress: 1,
          status: "complete",
          savedPath: saved.savedName,
        });
      }
    } catch (error) {
      log.file.warn("failed to list received files:", error);
    }
  }

  /** `peerName` names the sender in the conversation record. */
  handleIncomingOffer(peerId: string, peerName: string, message: Message<"file-offer">): void {
    const { fileId, fileName, fileSize } = message;
    if (!isSendableSize(fileSize)) return log.file.warn(`rejected incoming file offer (${fileSize} bytes)`);
    if (!isTransferId(fileId)) return log.file.warn("rejected incoming file offer with an invalid id");
    if (fileName.length > MAX_FILE_NAME_LENGTH) {
      return log.file.warn(`rejected incoming file offer with a name of ${fileName.length} characters`);
    }
    if (this.store.hasOffer(fileId) || this.store.get(fileId)) return log.file.warn(`rejected repeated file offer ${fileId}`);
    if (!this.store.admits(fileSize)) return log.file.warn("too many in-flight transfers — rejecting offer");
    if (this.store.fileOffers().length >= MAX_PENDING_OFFERS) return log.file.warn("too many pending offers — rejecting offer");
    this.store.addOffer({ fileId, fileName, fileSize, fromPeerId: peerId, ...(message.acks ? { acks: true } : {}) });
    this.recordOffer("received", peerId, peerName, { fileId, fileName, fileSize });
  }

  handleIncomingDirOffer(peerId: string, message: Message<"dir-offer">): void {
    if (message.files.length > MAX_DIR_FILES) return log.file.warn(`rejected dir offer (${message.files.length} files)`);
    this.store.addDirOffer({ dirId: message.dirId, dirName: message.dirName, files: message.files, fromPeerId: peerId }, MAX_DIR_OFFERS);
  }

  requestFileFromDir(peerId: string, dirId: string, fileName: string): void {
    if (!this.store.findDirOffer(dirId, peerId)) return;
    this.links.channelTo(peerId).send(encode({ type: "file-request", dirId, fileName }));
  }

  async acceptFileOffer(peerId: string, fileId: string): Promise<void> {
    const offer = this.store.findOffer(fileId, peerId);
    if (!offer) return;
    if (offer.fileSize > MAX_FILE_SIZE) {
      log.file.warn(`rejected file offer (${offer.fileSize} bytes)`);
      return this.store.removeOffer(fileId);
    }
    if (!this.store.admits(offer.fileSize)) return log.file.warn("too many in-flight transfers — rejecting accept");
    const totalChunks = chunkCount(offer.fileSize);
    // Taken off the list before the host answers, so a second accept finds nothing.
    this.store.removeOffer(fileId);
    this.store.put({
      fileId,
      fileName: offer.fileName,
      fileSize: offer.fileSize,
      peerId,
      direction: "receive",
      progress: 0,
      status: "transferring",
      totalChunks,
      receivedChunks: 0,
    });
    try {
      await this.host.beginReceive(fileId, offer.fileName, offer.fileSize, peerId);
    } catch (error) {
      log.file.warn(`failed to prepare transfer ${fileId}:`, error);
      this.store.remove(fileId);
      return this.store.addOffer(offer);
    }
    this.nextChunks.set(fileId, 0);
    // A sender that cannot pace on acknowledgements gets the accept it knows, and is never sent one.
    const window = offer.acks ? RECEIVE_WINDOW_CHUNKS : undefined;
    if (window !== undefined) this.acked.set(fileId, 0);
    // Without an open link the sender never hears the accept; the next open resumes from chunk 0.
    if (!this.links.channelTo(peerId).send(encode({ type: "file-accept", fileId, window }))) this.interrupt(fileId);
  }

  async handleChunk(peerId: string, message: Message<"file-chunk">): Promise<void> {
    const { fileId, chunkIndex: index, totalChunks: total, data } = message;
    const transfer = this.store.get(fileId);
    const receiving = transfer?.status === "transferring" || transfer?.status === "interrupted";
    if (!transfer || transfer.direction !== "receive" || transfer.peerId !== peerId || !receiving) {
      return log.file.warn(`rejected chunk for unknown transfer ${fileId}`);
    }
    if (data.length > MAX_CHUNK_DATA_LENGTH) return log.file.warn(`rejected oversized chunk data (${data.length} chars)`);
    if (total > MAX_CHUNKS) return log.file.warn(`rejected invalid totalChunks (${total})`);
    if (total <= 0 || index < 0 || index >= total) return log.file.warn(`rejected invalid chunk: index=${index} total=${total}`);
    if (total !== transfer.totalChunks) return log.file.warn(`rejected chunk with mismatched totalChunks (${total})`);
    if (this.awaitedChunks.has(fileId)) {
      if (this.awaitedChunks.get(fileId) !== index) return;
      this.awaitedChunks.delete(fileId);
    }
    if (transfer.status === "transferring") this.stalls.touch(fileId);
    if (this.overflowed.has(fileId)) return;
    let byteLength: number;
    try {
      byteLength = base64ByteLength(data);
    } catch {
      return log.file.warn(`rejected chunk ${index} of ${fileId}: invalid chunk data`);
    }
    const writing = this.writer.write(fileId, index, { base64: data, byteLength }, index === total - 1);
    if (!writing) return this.dropForFullQueue(fileId, index);
    let written: ChunkWritten;
    try {
      written = await writing;
    } catch (error) {
      this.refuseWrite(fileId, index, error);
      return this.resumeOverflowed(fileId);
    }
    if (written.rejection !== undefined) log.file.warn(`rejected chunk ${index} of ${fileId}: ${written.rejection}`);
    // A write that ends after the receive failed (its resume refused) must not bring its counts back.
    if (this.store.get(fileId)?.status === "error") return;
    this.nextChunks.set(fileId, written.nextChunk);
    this.acknowledge(peerId, fileId, written.nextChunk, written.totalChunks);
    this.store.update(fileId, { receivedChunks: written.heldChunks, progress: written.heldChunks / written.totalChunks });
    this.resumeOverflowed(fileId);
    if (written.heldChunks === written.totalChunks) await this.finish(fileId);
  }

  /** Once a whole step of chunks more is stored, and for the last of the file. */
  private acknowledge(peerId: string, fileId: string, nextChunk: number, totalChunks: number): void {
    const last = this.acked.get(fileId);
    if (last === undefined || nextChunk <= last) return;
    if (nextChunk - last < ACK_EVERY_CHUNKS && nextChunk < totalChunks) return;
    this.acked.set(fileId, nextChunk);
    this.links.channelTo(peerId).send(encode({ type: "file-ack", fileId, nextChunk }));
  }

  private refuseWrite(fileId: string, index: number, error: unknown): void {
    if (!isStorageFailure(error)) return log.file.warn(`rejected chunk ${index} of ${fileId}:`, error);
    log.file.warn(`failed to store chunk ${index} of ${fileId}:`, error);
    this.interrupt(fileId);
  }

  /** The chunk is lost here; the receive pauses and asks for it again once its queue is written. */
  private dropForFullQueue(fileId: string, index: number): void {
    log.file.warn(`transfer ${fileId} is receiving faster than it can store — pausing at chunk ${index}`);
    this.overflowed.add(fileId);
    this.interrupt(fileId);
  }

  private resumeOverflowed(fileId: string): void {
    if (!this.writer.isIdle(fileId) || !this.overflowed.delete(fileId)) return;
    const transfer = this.store.get(fileId);
    if (!transfer) return;
    const peer = this.links.channelTo(transfer.peerId);
    if (peer.isOpen) this.requestResume(fileId, peer);
  }

  /** The open step: asks the sender for what each interrupted receive from it still lacks. */
  resumeFrom(peer: PeerChannel): void {
    for (const transfer of this.getResumableTransfers(peer.peerId)) this.requestResume(transfer.fileId, peer);
  }

  getResumableTransfers(peerId: string): FileTransfer[] {
    return [...this.store.all()].filter(
      (t) => t.direction === "receive" && t.peerId === peerId && t.status === "interrupted" && this.nextChunks.has(t.fileId),
    );
  }

  requestResume(fileId: string, peer: PeerChannel): void {
    const transfer = this.store.get(fileId);
    if (transfer?.status !== "interrupted") return log.file.warn(`cannot resume transfer ${fileId} — not interrupted`);
    const next = this.nextChunks.get(fileId);
    if (next === undefined || transfer.totalChunks === undefined) {
      return log.file.warn(`cannot resume transfer ${fileId} — missing chunk info`);
    }
    this.awaitedChunks.set(fileId, next);
    // Acknowledgements start only once the sender's answer shows it paces on them.
    this.acked.delete(fileId);
    peer.send(
      encode({
        type: "resume-transfer",
        fileId,
        fileName: transfer.fileName,
        fileSize: transfer.fileSize,
        fileHash: "",
        receivedChunks: next,
        totalChunks: transfer.totalChunks,
        window: RECEIVE_WINDOW_CHUNKS,
      }),
    );
    log.file.info(`requesting resume for ${transfer.fileName} from chunk ${next}/${transfer.totalChunks}`);
  }

  handleResumeAccept(peerId: string, message: Message<"resume-accept">): void {
    const transfer = this.store.get(message.fileId);
    if (transfer?.status !== "interrupted" || transfer.peerId !== peerId) {
      return log.file.warn(`resume-accept for non-interrupted transfer ${message.fileId}`);
    }
    if (message.startChunk < 0) return log.file.warn(`invalid startChunk in resume-accept: ${message.startChunk}`);
    this.store.update(message.fileId, { status: "transferring" });
    if (message.window !== undefined) this.acked.set(message.fileId, message.startChunk);
    this.stalls.touch(message.fileId);
    log.file.info(`resume accepted for ${transfer.fileName}, expecting chunks from ${message.startChunk}`);
  }

  /** Also what a sender says when the file changed before it sent anything. */
  async handleResumeReject(peerId: string, message: Message<"resume-reject">): Promise<void> {
    const transfer = this.store.get(message.fileId);
    if (!transfer || transfer.direction !== "receive" || transfer.peerId !== peerId) return;
    if (transfer.status === "complete") return;
    log.file.info(`resume rejected for ${transfer.fileName}: ${message.reason}`);
    this.stalls.stop(message.fileId);
    this.nextChunks.delete(message.fileId);
    this.awaitedChunks.delete(message.fileId);
    this.acked.delete(message.fileId);
    this.store.update(message.fileId, {
      status: "error",
      totalChunks: undefined,
      receivedChunks: undefined,
      error: message.reason === "file-modified" ? "The file changed at the sender" : "The sender cannot send it again",
    });
    await this.host.discardReceive(message.fileId).catch((error: unknown) => log.file.warn("failed to discard transfer:", error));
  }

  /** The peer's link closed: what is under way waits, with its chunks kept, for the next open. */
  markPeerClosed(peerId: string): void {
    for (const transfer of this.store.all()) {
      if (transfer.peerId !== peerId || transfer.direction !== "receive" || transfer.status !== "transferring") continue;
      if (this.finishing.has(transfer.fileId)) continue;
      this.interrupt(transfer.fileId);
      log.file.info(
        `transfer ${transfer.fileId} interrupted at ${transfer.receivedChunks ?? 0}/${transfer.totalChunks ?? 0} chunks — resumable`,
      );
    }
  }

  stopAll(): void {
    this.stalls.stopAll();
  }

  private interrupt(fileId: string): void {
    this.stalls.stop(fileId);
    this.store.update(fileId, { status: "interrupted" });
  }

  private async finish(fileId: string): Promise<void> {
    // Every chunk of the last batch reports the whole count; one of them saves.
    if (this.finishing.has(fileId) || this.store.get(fileId)?.status === "complete") return;
    this.finishing.add(fileId);
    this.stalls.stop(fileId);
    try {
      const saved = await this.host.finishReceive(fileId);
      log.file.info(`saved to ${saved.path}`);
      this.nextChunks.delete(fileId);
      this.acked.delete(fileId);
      this.store.update(fileId, { status: "complete", progress: 1, savedPath: saved.path });
    } catch (error) {
      // The chunks stay with the host; the next start tries the save again.
      log.file.warn("save error:", error);
      this.store.update(fileId, { status: "error", error: "The file could not be saved" });
    } finally {
      this.finishing.delete(fileId);
    }
  }

  private stalled(fileId: string): void {
    const transfer = this.store.get(fileId);
    if (transfer?.status !== "transferring") return;
    log.file.warn(`transfer ${fileId} stalled — marking as interrupted`);
    this.interrupt(fileId);
    const peer = this.links.channelTo(transfer.peerId);
    if (peer.isOpen) this.requestResume(fileId, peer);
  }
}
