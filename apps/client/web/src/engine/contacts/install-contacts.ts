import type { FeatureRegistry } from "../../network/feature-registry";
import { registerPeerHandler } from "../../network/protocol";
import type { ContactRequests } from "./contact-requests";
import type { ContactStore } from "./contact-store";
import type { KeyTrust } from "./key-trust";

export interface ContactsFeature {
  store: ContactStore;
  requests: ContactRequests;
  keys: KeyTrust;
}

/**
 * Contacts and key trust on the peer links: their four message handlers, the contact exchange when a
 * link opens, and the accepted contacts the layer keeps retrying. Returns the removal of the handlers.
 */
export function installContacts(features: FeatureRegistry, contacts: ContactsFeature, localDisplayName: () => string): () => void {
  const { store, requests, keys } = contacts;
  const removals = [
    registerPeerHandler("contact-request", requests.handleContactRequest),
    registerPeerHandler("contact-response", requests.handleContactResponse),
    registerPeerHandler("key-exchange", keys.handleKeyExchange),
    registerPeerHandler("key-rotated", keys.handleKeyRotated),
  ];
  requests.attach(features.links, localDisplayName);
  features.openSteps.add("contact exchange", requests.openStep);
  features.useAcceptedContacts({
    isAcceptedContact: (peerId) => store.isAcceptedContact(peerId),
    acceptedContactIds: () => store.acceptedContacts().map((contact) => contact.peerId),
  });
  return () => {
    for (const remove of removals) remove();
  };
}
