import type { FeatureRegistry } from "../../network/feature-registry";
import { registerPeerHandler } from "../../network/protocol";
import { MESSAGE_TYPE_FILE_OFFER } from "../../network/protocol/chat-message";
import type { PeerInfo } from "../../network/signaling-types";
import type { LocalUser } from "../direct-messages";
import { createChatMessage, messageStore } from "../message-store";
import type { FileTransferManager } from "./file-transfer-manager";
import type { OfferRecorder } from "./file-sender";

/** The sender's name for a received offer: as the server lists it, else the start of its id. */
function nameIn(peers: PeerInfo[] | undefined, peerId: string): string {
  return peers?.find((peer) => peer.peerId === peerId)?.displayName || peerId.slice(0, 8);
}

/** Offers show in the conversation as stored, unencrypted "file-offer" records; they are never sent. */
function conversationRecorder(user: LocalUser): OfferRecorder {
  return (direction, peerId, peerName, offer) => {
    const local = user.peerId;
    const ends =
      direction === "sent"
        ? { senderPeerId: local, senderName: user.displayName(), recipientPeerId: peerId }
        : { senderPeerId: peerId, senderName: peerName, recipientPeerId: local };
    messageStore.addMessage(createChatMessage({ ...ends, body: JSON.stringify(offer), messageType: MESSAGE_TYPE_FILE_OFFER }));
  };
}

/**
 * File transfer on the peer links: its message handlers, resuming when a link opens and pausing
 * when it closes. What an earlier run left (unfinished receives, files sent and received) is taken up first. Returns the removal.
 */
export async function installTransfers(
  features: FeatureRegistry,
  manager: FileTransferManager,
  user: LocalUser,
): Promise<() => void> {
  const { sender, receiver } = manager;
  manager.attach(features.links, conversationRecorder(user));
  const removals = [
    registerPeerHandler("file-offer", (context, peerId, message) =>
      receiver.handleIncomingOffer(peerId, nameIn(context.peers, peerId), message),
    ),
    registerPeerHandler("file-accept", (_context, peerId, message) => sender.handleAccept(peerId, message)),
    registerPeerHandler("file-chunk", (_context, peerId, message) => receiver.handleChunk(peerId, message)),
    registerPeerHandler("dir-offer", (_context, peerId, message) => receiver.handleIncomingDirOffer(peerId, message)),
    registerPeerHandler("file-request", (_context, peerId, message) => sender.handleFileRequest(peerId, message)),
    registerPeerHandler("resume-transfer", (_context, peerId, message) => sender.handleResumeRequest(peerId, message)),
    registerPeerHandler("resume-accept", (_context, peerId, message) => receiver.handleResumeAccept(peerId, message)),
    registerPeerHandler("resume-reject", (_context, peerId, message) => receiver.handleResumeReject(peerId, message)),
    registerPeerHandler("file-ack", (_context, peerId, message) => sender.handleAck(peerId, message)),
  ];
  features.openSteps.add("transfer resume", (peer) => receiver.resumeFrom(peer));
  features.closeSteps.add("transfer clean-up", (peer) => manager.markErrorForPeer(peer.peerId));
  await manager.restore();
  return () => {
    for (const remove of removals) remove();
    receiver.stopAll();
    manager.attach(null);
  };
}
