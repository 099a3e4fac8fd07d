import { useMemo } from "react";
import { log } from "../../diagnostics/logger";
import type { ChatMessage } from "../../engine/message-store";
import type { OfferBody } from "../../engine/transfers/file-sender";
import { MESSAGE_TYPE_FILE_OFFER } from "../../network/protocol/chat-message";
import { stagedFiles } from "../hooks/staged-files";
import { useChanges } from "../hooks/useChanges";
import { useTransfers, useTransfersSelection } from "../hooks/TransfersProvider";
import { parseOfferBody } from "./file-offer-body";
import { FileOfferRow } from "./FileOfferRow";
import { DirOffers, LooseTransfers } from "./FilesBelowList";
import { StagedAttachments } from "./StagedAttachments";

/** The readable offer of each file-offer row, by message id; rows whose body is not one are left out. */
export function useOfferBodies(rows: readonly ChatMessage[]): ReadonlyMap<string, OfferBody> {
  return useMemo(() => {
    const bodies = new Map<string, OfferBody>();
    for (const row of rows) {
      if (row.messageType !== MESSAGE_TYPE_FILE_OFFER) continue;
      const body = parseOfferBody(row.body);
      if (body) bodies.set(row.id, body);
    }
    return bodies;
  }, [rows]);
}

/** A file-offer row with its transfer, or the accept button while the offer awaits the user. */
export function FileOfferCard(props: { message: ChatMessage; offer: OfferBody; own: boolean; peerId: string; name: string }) {
  const { message, offer, own, peerId, name } = props;
  const api = useTransfers();
  const pending = own ? undefined : api.fileOffers.find((o) => o.fileId === offer.fileId && o.fromPeerId === peerId);
  return (
    <FileOfferRow
      message={message}
      offer={offer}
      own={own}
      senderName={name}
      transfer={api.fileTransfers.get(offer.fileId)}
      pending={pending}
      onAccept={(accepted) => void api.acceptFileOffer(accepted.fromPeerId, accepted.fileId)}
    />
  );
}

/**
 * Whether the peer shares any directory, which keeps the empty-conversation text away. The whole
 * conversation asks this, so it re-renders when the answer changes, not with each transfer's progress.
 */
export function useSharesDirectory(peerId: string): boolean {
  return useTransfersSelection((api) => api.dirOffers.some((offer) => offer.fromPeerId === peerId));
}

/** After the rows: the peer's shared directories, then transfers with the peer that no row shows. */
export function FilesAfterRows({ peerId, name, offers }: { peerId: string; name: string; offers: ReadonlyMap<string, OfferBody> }) {
  const api = useTransfers();
  const shown = new Set([...offers.values()].map((offer) => offer.fileId));
  const loose = [...api.fileTransfers.values()].filter((t) => t.peerId === peerId && !shown.has(t.fileId));
  return (
    <>
      <DirOffers
        offers={api.dirOffers.filter((offer) => offer.fromPeerId === peerId)}
        name={name}
        onDownload={(dirId, fileName) => api.requestFileFromDir(peerId, dirId, fileName)}
      />
      <LooseTransfers transfers={loose} />
    </>
  );
}

/** The files staged for this peer; sending offers them one after another. */
export function ConversationAttachments({ peerId }: { peerId: string }) {
  useChanges(stagedFiles.changes);
  const api = useTransfers();
  const send = async () => {
    for (const file of stagedFiles.take(peerId)) {
      try {
        await api.sendFileOffer(peerId, file.path);
      } catch (error) {
        log.file.warn("failed to send file offer", error);
      }
    }
  };
  return (
    <StagedAttachments
      files={stagedFiles.of(peerId)}
      onRemove={(path) => stagedFiles.remove(peerId, path)}
      onSend={() => void send()}
    />
  );
}
