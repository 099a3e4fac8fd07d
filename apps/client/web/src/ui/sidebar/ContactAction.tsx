import type { People } from "../hooks/usePeople";

/** "requested" while our request waits, the button that asks when there is no contact record, else nothing. */
export function ContactAction({ peerId, people, askLabel }: { peerId: string; people: People; askLabel: string }) {
  const contact = people.contactOf(peerId);
  if (contact?.status === "pending" && contact.direction === "outgoing") return <span className="muted small">requested</span>;
  if (contact) return null;
  return (
    <button type="button" className="small" onClick={() => people.sendContactRequest(peerId)}>
      {askLabel}
    </button>
  );
}
