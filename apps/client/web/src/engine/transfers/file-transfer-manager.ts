import type { PacedLinks } from "../../network/peer-channel";
import { AttachedLinks } from "./attached-links";
import { FileReceiver } from "./file-receiver";
import { FileSender, type OfferRecorder } from "./file-sender";
import { SendRecords } from "./send-records";
import { TransferHost } from "./transfer-host";
import type { DirFile, DirOffer, FileOffer, FileTransfer } from "./transfer-model";
import { TransferStore } from "./transfer-store";

/** What the views read and do; `changes` fires whenever any of the three lists changes. */
export interface TransfersApi {
  readonly changes: TransferStore["changes"];
  readonly fileOffers: readonly FileOffer[];
  readonly dirOffers: readonly DirOffer[];
  /** A copy by file id, the same object until something changes. */
  readonly fileTransfers: ReadonlyMap<string, FileTransfer>;
  /** Offers a local file; nothing happens unless the peer's link is open. */
  sendFileOffer(peerId: string, path: string): Promise<void>;
  /** Announces a directory's files; nothing happens unless the peer's link is open. */
  sendDirOffer(peerId: string, dirPath: string, files: readonly DirFile[]): void;
  acceptFileOffer(peerId: string, fileId: string): Promise<void>;
  requestFileFromDir(peerId: string, dirId: string, fileName: string): void;
}

/**
 * The sending and the receiving side of file transfer. It lives as long as the page; the engine attaches
 * its links and the conversation's record keeper when it starts, and until then nothing is sent.
 */
export class FileTransferManager implements TransfersApi {
  readonly store = new TransferStore();
  readonly sender: FileSender;
  readonly receiver: FileReceiver;
  private readonly links = new AttachedLinks();
  private recordOffer: OfferRecorder = () => undefined;

  constructor(host: TransferHost = new TransferHost()) {
    const record: OfferRecorder = (...args) => this.recordOffer(...args);
    this.sender = new FileSender(this.store, host, new SendRecords(host), this.links, record);
    this.receiver = new FileReceiver(this.store, host, this.links, record);
  }

  attach(links: PacedLinks | null, recordOffer: OfferRecorder = () => undefined): void {
    this.links.attach(links);
    this.recordOffer = recordOffer;
  }

  /** Takes up what an earlier run of the app left: interrupted receives, and finished files to show. */
  async restore(): Promise<void> {
    await this.sender.restore();
    await this.receiver.restore();
  }

  get changes(): TransferStore["changes"] {
    return this.store.changes;
  }

  get fileOffers(): readonly FileOffer[] {
    return this.store.fileOffers();
  }

  get dirOffers(): readonly DirOffer[] {
    return this.store.dirOfferList();
  }

  get fileTransfers(): ReadonlyMap<string, FileTransfer> {
    return this.store.transferCopies();
  }

  sendFileOffer(peerId: string, path: string): Promise<void> {
    return this.sender.sendFileOffer(peerId, path);
  }

  sendDirOffer(peerId: string, dirPath: string, files: readonly DirFile[]): void {
    this.sender.sendDirOffer(peerId, dirPath, files);
  }

  acceptFileOffer(peerId: string, fileId: string): Promise<void> {
    return this.receiver.acceptFileOffer(peerId, fileId);
  }

  requestFileFromDir(peerId: string, dirId: string, fileName: string): void {
    this.receiver.requestFileFromDir(peerId, dirId, fileName);
  }

  /** The link to the peer closed. */
  markErrorForPeer(peerId: string): void {
    this.sender.markPeerClosed(peerId);
    this.receiver.markPeerClosed(peerId);
  }
}
