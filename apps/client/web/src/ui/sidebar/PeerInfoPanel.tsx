import { Check, Copy, X } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import type { KnownKeyRow } from "../../engine/contacts";
import type { People } from "../hooks/usePeople";
import { Modal } from "./Modal";
import { PeerAvatar } from "./PeerAvatar";
import { useCopied } from "./useCopied";

const localDate = (seconds: number) => new Date(seconds * 1000).toLocaleString();

function ContactLine({ peerId, people }: { peerId: string; people: People }) {
  const contact = people.contactOf(peerId);
  if (!contact) {
    return (
      <button type="button" onClick={() => people.sendContactRequest(peerId)}>
        Add contact
      </button>
    );
  }
  if (contact.status === "accepted") return <span>Contact</span>;
  if (contact.direction === "outgoing") return <span>Request sent</span>;
  return (
    <span className="row-actions">
      <button type="button" onClick={() => people.respondToContactRequest(peerId, true)}>
        Accept
      </button>
      <button type="button" onClick={() => people.respondToContactRequest(peerId, false)}>
        Decline
      </button>
    </span>
  );
}

export function PeerInfoPanel({
  peerId,
  people,
  onVerify,
  onClose,
}: {
  peerId: string;
  people: People;
  onVerify: () => void;
  onClose: () => void;
}) {
  const [known, setKnown] = useState<KnownKeyRow | null>(null);
  const [copied, copy] = useCopied(peerId);
  useEffect(() => {
    let current = true;
    invoke<KnownKeyRow | null>("db_get_known_key", { peerId }).then(
      (row) => current && setKnown(row),
      (error: unknown) => log.db.warn("failed to load known key:", error),
    );
    return () => {
      current = false;
    };
  }, [peerId]);
  const presence = people.presenceOf(peerId);
  return (
    <Modal title="Peer Info" onClose={onClose}>
      <header className="modal-header">
        <h2>Peer Info</h2>
        <button type="button" className="icon" aria-label="Close peer info" title="Close peer info" onClick={onClose}>
          <X size={16} />
        </button>
      </header>
      <div className="peer-info-head">
        <PeerAvatar peerId={peerId} size={64} presence={presence} />
        <div>
          <div className="peer-name">{people.nameOf(peerId)}</div>
          <div className={`presence-word word-${presence}`}>{presence}</div>
        </div>
      </div>
      <dl className="peer-info">
        <dt>Public Key</dt>
        <dd className="mono">
          {peerId}
          <button type="button" className="icon" aria-label="Copy public key" title="Copy public key" onClick={copy}>
            {copied ? <Check size={14} /> : <Copy size={14} />}
          </button>
        </dd>
        {known && (
          <>
            <dt>First seen</dt>
            <dd>{localDate(known.firstSeen)}</dd>
            <dt>Last seen</dt>
            <dd>{localDate(known.lastSeen)}</dd>
          </>
        )}
        <dt>Contact</dt>
        <dd>
          <ContactLine peerId={peerId} people={people} />
        </dd>
      </dl>
      <button type="button" className="accent" onClick={onVerify}>
        Verify Safety Number
      </button>
    </Modal>
  );
}
