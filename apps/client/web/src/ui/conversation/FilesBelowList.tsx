import type { DirOffer, FileTransfer } from "../../engine/transfers";
import { formatSize } from "./file-size";
import { TransferProgress } from "./TransferProgress";

/** The directories the peer shares, each file with its own "download". */
export function DirOffers({
  offers,
  name,
  onDownload,
}: {
  offers: readonly DirOffer[];
  name: string;
  onDownload: (dirId: string, fileName: string) => void;
}) {
  return offers.map((offer) => (
    <section key={offer.dirId} className="dir-offer" aria-label={`Directory ${offer.dirName}`}>
      <div className="file-card-line">
        <span className="sender">{name}</span>
        <span>shares directory:</span>
        <bdi className="file-name">{offer.dirName}/</bdi>
      </div>
      <ul>
        {offer.files.map((file, index) => (
          <li key={index} className="file-card-line">
            <bdi className="file-name">{file.name}</bdi>
            <span className="file-size">{formatSize(file.size)}</span>
            <button type="button" className="small" onClick={() => onDownload(offer.dirId, file.name)}>
              download
            </button>
          </li>
        ))}
      </ul>
    </section>
  ));
}

/** Transfers the conversation has no offer row for, such as files fetched from a shared directory. */
export function LooseTransfers({ transfers }: { transfers: readonly FileTransfer[] }) {
  return transfers.map((transfer) => (
    <div key={transfer.fileId} className="loose-transfer file-card-line">
      <span>{transfer.direction === "send" ? "sending" : "receiving"}</span>
      <bdi className="file-name">{transfer.fileName}</bdi>
      <span className="file-size">{formatSize(transfer.fileSize)}</span>
      <TransferProgress transfer={transfer} />
    </div>
  ));
}
