import type { People } from "../hooks/usePeople";
import { PeerRow } from "./PeerRow";
import { useCopied } from "./useCopied";

function ShareBotId({ peerId }: { peerId: string }) {
  const [copied, copy] = useCopied(peerId);
  return (
    <button type="button" className="small" onClick={copy}>
      {copied ? "Bot ID copied!" : "Share bot ID"}
    </button>
  );
}

const presenceSuffix = (presence: string) => (presence === "online" ? undefined : ` (${presence})`);

export function ContactRequestsSection({ people }: { people: People }) {
  if (people.requests.length === 0) return null;
  return (
    <section className="sidebar-section" aria-label="contact requests">
      <h3>contact requests</h3>
      <ul>
        {people.requests.map(({ peerId }) => (
          <PeerRow key={peerId} peerId={peerId} name={people.nameOf(peerId)}>
            <span className="row-actions">
              <button type="button" className="small accent" onClick={() => people.respondToContactRequest(peerId, true)}>
                accept
              </button>
              <button type="button" className="small" onClick={() => people.respondToContactRequest(peerId, false)}>
                decline
              </button>
            </span>
          </PeerRow>
        ))}
      </ul>
    </section>
  );
}

export function ContactsSection({ people, onSelect }: { people: People; onSelect: (peerId: string) => void }) {
  if (people.accepted.length === 0) return null;
  return (
    <section className="sidebar-section" aria-label="contacts">
      <h3>contacts</h3>
      <ul>
        {people.accepted.map(({ peerId }) => {
          const presence = people.presenceOf(peerId);
          const bot = people.isBot(peerId);
          return (
            <PeerRow
              key={peerId}
              peerId={peerId}
              name={people.nameOf(peerId)}
              presence={presence}
              bot={bot}
              suffix={presenceSuffix(presence)}
              unread={people.unreadOf(peerId)}
              onSelect={() => onSelect(peerId)}
            >
              {bot && <ShareBotId peerId={peerId} />}
            </PeerRow>
          );
        })}
      </ul>
    </section>
  );
}

export function RecentSection({ people, recent, onSelect }: { people: People; recent: string[]; onSelect: (peerId: string) => void }) {
  if (recent.length === 0) return null;
  return (
    <section className="sidebar-section" aria-label="recent">
      <h3>recent</h3>
      <ul>
        {recent.map((peerId) => (
          <PeerRow
            key={peerId}
            peerId={peerId}
            name={people.nameOf(peerId)}
            presence="offline"
            bot={people.isBot(peerId)}
            suffix=" (offline)"
            unread={people.unreadOf(peerId)}
            onSelect={() => onSelect(peerId)}
          />
        ))}
      </ul>
    </section>
  );
}
