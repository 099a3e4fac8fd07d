import { notifier } from "../presence/notifier";
import { presenceTracker } from "../presence/presence-tracker";
import { ContactRequests } from "./contact-requests";
import { contactStore } from "./contact-store";
import type { ContactsFeature } from "./install-contacts";
import { keyTrust } from "./key-trust";

export { ContactStore, contactStore, type Contact, type ContactStatus, type ContactDirection } from "./contact-store";
export { KeyTrust, keyTrust, broadcastKeyRotation, type KeyRotation, type KeyWarning, type KnownKeyRow } from "./key-trust";
export { ContactRequests, type ContactEvents } from "./contact-requests";
export { migrateContactsV1 } from "./contact-migration";
export { installContacts, type ContactsFeature } from "./install-contacts";
export { rotateIdentity, type RotationResult } from "./rotate-identity";

export const contactRequests = new ContactRequests(contactStore, {
  isBotPeer: (peerId) => presenceTracker.isBotPeer(peerId),
  notifyContactRequest: (name, peerId) => void notifier.notifyContactRequest(name, peerId),
  notifyContactAccepted: (name, peerId) => void notifier.notifyContactAccepted(name, peerId),
});

/** The app's one contacts feature. */
export const contacts: ContactsFeature = { store: contactStore, requests: contactRequests, keys: keyTrust };
