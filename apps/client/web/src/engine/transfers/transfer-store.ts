import { ChangeNotifier } from "../../lib/change-notifier";
import {
  MAX_BYTES_IN_FLIGHT,
  MAX_TRANSFERS_IN_FLIGHT,
  isInFlight,
  type DirOffer,
  type FileOffer,
  type FileTransfer,
} from "./transfer-model";

/**
 * The transfers, the offers awaiting the user and the received directory offers, with the notifier the
 * views re-read on. Records are replaced, never changed in place, so a copy handed to a view stays as it was.
 */
export class TransferStore {
  readonly changes = new ChangeNotifier();
  private readonly transfers = new Map<string, FileTransfer>();
  private offers: FileOffer[] = [];
  private dirOffers: DirOffer[] = [];
  private copies: { version: number; transfers: Map<string, FileTransfer> } | null = null;

  get(fileId: string): FileTransfer | undefined {
    return this.transfers.get(fileId);
  }

  all(): IterableIterator<FileTransfer> {
    return this.transfers.values();
  }

  put(transfer: FileTransfer): void {
    this.transfers.set(transfer.fileId, transfer);
    this.changes.notify();
  }

  /** Notifies only when the change shows: a status, or progress crossing a whole percent. */
  update(fileId: string, change: Partial<FileTransfer>): FileTransfer | undefined {
    const before = this.transfers.get(fileId);
    if (!before) return undefined;
    const after = { ...before, ...change };
    this.transfers.set(fileId, after);
    const visible = Object.keys(change).some((key) => key !== "progress" && key !== "receivedChunks");
    if (visible || Math.floor(after.progress * 100) !== Math.floor(before.progress * 100)) this.changes.notify();
    return after;
  }

  remove(fileId: string): void {
    if (this.transfers.delete(fileId)) this.changes.notify();
  }

  /** Whether one more transfer of `size` bytes stays within both in-flight limits. */
  admits(size: number): boolean {
    let count = 0;
    let bytes = 0;
    for (const transfer of this.transfers.values()) {
      if (!isInFlight(transfer)) continue;
      count += 1;
      bytes += transfer.fileSize;
    }
    return count + 1 <= MAX_TRANSFERS_IN_FLIGHT && bytes + size <= MAX_BYTES_IN_FLIGHT;
  }

  /** A fresh copy for the views, the same object until something changes. */
  transferCopies(): Map<string, FileTransfer> {
    const version = this.changes.version;
    if (this.copies?.version !== version) this.copies = { version, transfers: new Map(this.transfers) };
    return this.copies.transfers;
  }

  fileOffers(): readonly FileOffer[] {
    return this.offers;
  }

  findOffer(fileId: string, fromPeerId: string): FileOffer | undefined {
    return this.offers.find((offer) => offer.fileId === fileId && offer.fromPeerId === fromPeerId);
  }

  hasOffer(fileId: string): boolean {
    return this.offers.some((offer) => offer.fileId === fileId);
  }

  addOffer(offer: FileOffer): void {
    this.offers = [...this.offers, offer];
    this.changes.notify();
  }

  removeOffer(fileId: string): void {
    this.offers = this.offers.filter((offer) => offer.fileId !== fileId);
    this.changes.notify();
  }

  dirOfferList(): readonly DirOffer[] {
    return this.dirOffers;
  }

  /** Keeps at most `max`, dropping the oldest. */
  addDirOffer(offer: DirOffer, max: number): void {
    this.dirOffers = [...this.dirOffers, offer].slice(-max);
    this.changes.notify();
  }

  findDirOffer(dirId: string, fromPeerId: string): DirOffer | undefined {
    return this.dirOffers.find((offer) => offer.dirId === dirId && offer.fromPeerId === fromPeerId);
  }
}
