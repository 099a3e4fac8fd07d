import { useState, type FormEvent } from "react";
import { log } from "../../diagnostics/logger";
import type { GroupRecord } from "../../engine/groups";
import { displayText } from "../../lib/display-text";
import type { PeerInfo } from "../../network/signaling-types";
import { useGroupMessages } from "../hooks/GroupsProvider";
import type { People } from "../hooks/usePeople";

export function GroupsSection({ groups, people, onSelect }: { groups: GroupRecord[]; people: People; onSelect: (groupId: string) => void }) {
  if (groups.length === 0) return null;
  return (
    <section className="sidebar-section" aria-label="groups">
      <h3>groups</h3>
      <ul>
        {groups.map((group) => {
          const unread = people.unreadOf(group.id);
          return (
            <li key={group.id} className="peer-row" data-group={group.id}>
              <button type="button" className="row-main" onClick={() => onSelect(group.id)}>
                <span className={unread ? "peer-name unread" : "peer-name"}>{displayText(group.name)}</span>
                {unread ? <span className="badge">{unread}</span> : <span className="muted small member-total">{group.members.length}</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** "+ new group": a name and a choice among the peers online now. */
export function NewGroupForm({ peers, localPeerId }: { peers: PeerInfo[]; localPeerId: string }) {
  const api = useGroupMessages();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const choices = [...new Map(peers.filter((peer) => peer.peerId !== localPeerId).map((peer) => [peer.peerId, peer])).values()];
  const reset = () => {
    setOpen(false);
    setName("");
    setChosen(new Set());
  };
  const toggle = (peerId: string) =>
    setChosen((before) => {
      const next = new Set(before);
      if (!next.delete(peerId)) next.add(peerId);
      return next;
    });
  const create = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (trimmed === "" || chosen.size === 0) return;
    api.createGroup(trimmed, [...chosen]).catch((error: unknown) => log.app.error("failed to create group", error));
    reset();
  };

  if (!open) {
    return (
      <button type="button" className="small new-group" onClick={() => setOpen(true)}>
        + new group
      </button>
    );
  }
  return (
    <form className="new-group-form" onSubmit={create}>
      <input value={name} placeholder="Group name..." aria-label="Group name..." onChange={(event) => setName(event.target.value)} autoFocus />
      {choices.map((peer) => (
        <label key={peer.peerId} className="small">
          <input type="checkbox" checked={chosen.has(peer.peerId)} onChange={() => toggle(peer.peerId)} />
          {displayText(peer.displayName) || peer.peerId.slice(-6)}
        </label>
      ))}
      <span className="row-actions">
        <button type="submit" className="small accent">
          create
        </button>
        <button type="button" className="small" onClick={reset}>
          cancel
        </button>
      </span>
    </form>
  );
}
