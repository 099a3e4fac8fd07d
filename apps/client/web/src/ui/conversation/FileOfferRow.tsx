import { memo } from "react";
import type { ChatMessage } from "../../engine/message-store";
import type { FileOffer, FileTransfer } from "../../engine/transfers";
import type { OfferBody } from "../../engine/transfers/file-sender";
import { clockTime } from "./MessageRow";
import { formatSize } from "./file-size";
import { FilePreview, hasPreview } from "./FilePreview";
import { TransferProgress } from "./TransferProgress";

export interface FileOfferRowProps {
  message: ChatMessage;
  offer: OfferBody;
  own: boolean;
  senderName: string;
  transfer?: FileTransfer;
  /** The received offer while it awaits the user. */
  pending?: FileOffer;
  onAccept: (offer: FileOffer) => void;
}

/** A file offered in the conversation: who offered what, then its progress, an accept button or its preview. */
export const FileOfferRow = memo(function FileOfferRow({ message, offer, own, senderName, transfer, pending, onAccept }: FileOfferRowProps) {
  return (
    <article id={`msg-${message.id}`} className={own ? "message-row file-card own" : "message-row file-card"}>
      <div className="file-card-line">
        <time dateTime={new Date(message.timestamp).toISOString()}>{clockTime(message.timestamp)}</time>
        <span className="sender">{own ? "you" : senderName}</span>
        <span>{own ? "sent" : "offers"} a file:</span>
        <bdi className="file-name">{offer.fileName}</bdi>
        <span className="file-size">{formatSize(offer.fileSize)}</span>
        {transfer ? (
          <TransferProgress transfer={transfer} />
        ) : (
          pending && (
            <button type="button" className="small accent" onClick={() => onAccept(pending)}>
              accept
            </button>
          )
        )}
      </div>
      {transfer && hasPreview(transfer) && <FilePreview fileId={transfer.fileId} />}
    </article>
  );
});
