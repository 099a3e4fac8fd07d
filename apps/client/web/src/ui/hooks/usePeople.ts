import { useMemo } from "react";
import { contactRequests, contactStore, keyTrust, type Contact } from "../../engine/contacts";
import { messageStore } from "../../engine/message-store";
import { peerPresence, presenceTracker, type PeerPresence } from "../../engine/presence";
import { displayText } from "../../lib/display-text";
import type { NetworkApi } from "./NetworkProvider";
import { useChanges } from "./useChanges";

/** What the people views read: contacts, presence, names and the contact operations. */
export interface People {
  accepted: Contact[];
  requests: Contact[];
  contactOf(peerId: string): Contact | undefined;
  presenceOf(peerId: string): PeerPresence;
  isBot(peerId: string): boolean;
  /** The name to show: the online peer's, else the contact's, else the stored one; always cleaned. */
  nameOf(peerId: string): string;
  unreadOf(conversationId: string): number;
  sendContactRequest(peerId: string): void;
  respondToContactRequest(peerId: string, accepted: boolean): void;
}

export function usePeople(network: NetworkApi | null): People {
  const version = useChanges(contactStore.changes, presenceTracker.changes, keyTrust.changes, messageStore.unreadChanged);
  return useMemo(() => {
    const onMap = new Set(network?.topology?.peers.map((peer) => peer.peerId));
    const listedName = new Map(network?.peers.map((peer) => [peer.peerId, peer.displayName]));
    if (network) listedName.set(network.identity.public_key, network.identity.display_name ?? "");
    const unread = messageStore.unreadCounts();
    return {
      accepted: contactStore.acceptedContacts(),
      requests: contactStore.incomingContactRequests(),
      contactOf: (peerId) => contactStore.getContact(peerId),
      presenceOf: (peerId) =>
        peerPresence(presenceTracker.recordedPresence(peerId), Boolean(network?.connectedPeerIds.has(peerId) || onMap.has(peerId))),
      isBot: (peerId) => presenceTracker.isBotPeer(peerId),
      nameOf: (peerId) =>
        displayText(listedName.get(peerId) ?? "") ||
        displayText(contactStore.getContact(peerId)?.displayName ?? "") ||
        displayText(messageStore.labelOf(peerId)),
      unreadOf: (conversationId) => unread.get(conversationId) ?? 0,
      sendContactRequest: (peerId) => contactRequests.sendContactRequest(peerId),
      respondToContactRequest: (peerId, accepted) => contactRequests.respondToContactRequest(peerId, accepted),
    };
    // The stores are read afresh whenever any of them changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [network, version]);
}
