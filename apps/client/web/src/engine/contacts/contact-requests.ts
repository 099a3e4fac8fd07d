import { log, peer8 } from "../../diagnostics/logger";
import { readStored } from "../../lib/web-storage";
import type { PeerLinks } from "../../network/peer-channel";
import type { PeerStep } from "../../network/peer-steps";
import { wire, type MessageContext, type PeerMessageMap } from "../../network/protocol";
import type { ContactStore } from "./contact-store";
import { rememberPeerName } from "./peer-names";

export const BOT_AUTO_APPROVE_KEY = "quorvale:bot-auto-approve";

/** What the request flow needs of presence and notifications. */
export interface ContactEvents {
  isBotPeer(peerId: string): boolean;
  notifyContactRequest(displayName: string, peerId: string): void;
  notifyContactAccepted(displayName: string, peerId: string): void;
}

/**
 * Asking peers to become contacts and answering them. Requests made while a peer is offline go out
 * when its link next opens, once per run; acceptances given offline too, refusals never.
 */
export class ContactRequests {
  private links: PeerLinks | null = null;
  /** Read at each send: the name can change while the engine runs. Null before an identity is unlocked. */
  private localName: (() => string) | null = null;
  private readonly requestedThisRun = new Set<string>();

  constructor(
    private readonly store: ContactStore,
    private readonly events: ContactEvents,
  ) {}

  /** The links to send on and where the local display name is read. */
  attach(links: PeerLinks, localDisplayName: () => string): void {
    this.links = links;
    this.localName = localDisplayName;
  }

  sendContactRequest(peerId: string): void {
    if (this.localName === null) return;
    const current = this.store.contactStatus(peerId);
    if (current?.status === "accepted" || (current?.status === "pending" && current.direction === "outgoing")) return;
    void this.store.addContact(peerId, "", "pending", "outgoing");
    if (this.send(peerId, { type: "contact-request", displayName: this.localName() })) this.requestedThisRun.add(peerId);
  }

  respondToContactRequest(peerId: string, accepted: boolean): void {
    if (this.localName === null) return;
    void (accepted ? this.store.setContactStatus(peerId, "accepted") : this.store.removeContact(peerId));
    this.send(peerId, { type: "contact-response", accepted, displayName: this.localName() });
  }

  readonly handleContactRequest = (
    _context: MessageContext,
    peerId: string,
    message: PeerMessageMap["contact-request"],
  ): void => {
    const name = rememberPeerName(peerId, message.displayName, "failed to persist contact request display name:");
    const current = this.store.contactStatus(peerId);
    if (current?.status === "accepted") {
      this.acceptBack(peerId);
    } else if (current?.direction === "outgoing") {
      void this.store.setContactStatus(peerId, "accepted");
      this.acceptBack(peerId);
      log.sync.info(`auto-accepted simultaneous contact request from ${peer8(peerId)}`);
    } else if (!current && this.events.isBotPeer(peerId) && readStored(BOT_AUTO_APPROVE_KEY) === "true") {
      void this.store.addContact(peerId, name, "accepted", "incoming");
      log.sync.info(`auto-approved bot contact request from ${peer8(peerId)}`);
      this.acceptBack(peerId);
      this.events.notifyContactAccepted(name, peerId);
    } else if (!current) {
      void this.store.addContact(peerId, name, "pending", "incoming");
      log.sync.info(`received contact request from ${peer8(peerId)}`);
      this.events.notifyContactRequest(name, peerId);
    }
  };

  readonly handleContactResponse = (
    _context: MessageContext,
    peerId: string,
    message: PeerMessageMap["contact-response"],
  ): void => {
    const name = message.displayName
      ? rememberPeerName(peerId, message.displayName, "failed to persist contact response display name:")
      : "";
    if (message.accepted === null) return;
    const contact = this.store.getContact(peerId);
    if (!contact) return; // a response that answers no request changes nothing
    if (message.accepted) {
      // Only our own request can be accepted: a peer answering the request it sent would make itself a contact.
      if (contact.status !== "pending" || contact.direction !== "outgoing") return;
      void this.store.setContactStatus(peerId, "accepted");
      log.sync.info(`contact request accepted by ${peer8(peerId)}`);
      this.events.notifyContactAccepted(name || contact.displayName, peerId);
    } else {
      void this.store.removeContact(peerId);
      log.sync.info(`contact request declined by ${peer8(peerId)}`);
    }
  };

  /** The open step: a request still owed to the peer, or an acceptance given while it was away. */
  readonly openStep: PeerStep = (peer) => {
    const contact = this.store.getContact(peer.peerId);
    if (!contact || this.localName === null) return;
    if (contact.status === "pending" && contact.direction === "outgoing") {
      if (this.requestedThisRun.has(peer.peerId)) return;
      this.requestedThisRun.add(peer.peerId);
      peer.send(wire({ type: "contact-request", displayName: this.localName() }));
    } else if (contact.status === "accepted" && contact.direction === "incoming") {
      peer.send(wire({ type: "contact-response", accepted: true, displayName: this.localName() }));
    }
  };

  private acceptBack(peerId: string): void {
    this.send(peerId, { type: "contact-response", accepted: true, displayName: this.localName?.() ?? "" });
  }

  private send(peerId: string, message: PeerMessageMap["contact-request" | "contact-response"]): boolean {
    return this.links?.sendTo(peerId, wire(message)) ?? false;
  }
}
