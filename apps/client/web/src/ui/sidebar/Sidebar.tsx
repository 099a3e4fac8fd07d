import { PanelLeftClose, UserPlus } from "lucide-react";
import { useState } from "react";
import { APP_VERSION } from "../../diagnostics/app-version";
import { messageStore } from "../../engine/message-store";
import type { NetworkApi } from "../hooks/NetworkProvider";
import { useGroupList } from "../hooks/GroupsProvider";
import { useChanges } from "../hooks/useChanges";
import { usePeople, type People } from "../hooks/usePeople";
import { AddContactDialog } from "./AddContactDialog";
import { GroupsSection, NewGroupForm } from "./GroupSections";
import { ContactRequestsSection, ContactsSection, RecentSection } from "./PeopleSections";
import { ServerSections } from "./ServerSections";
import { SidebarFooter } from "./SidebarFooter";
import { Welcome } from "./Welcome";

/** Direct conversations with people who are neither on the map nor contacts, and whose name we know. */
function recentPeers(network: NetworkApi, people: People): string[] {
  const localId = network.identity.public_key;
  const onMap = new Set(network.topology?.peers.map((peer) => peer.peerId));
  return messageStore
    .conversationPeers(localId)
    .filter(
      (peerId) =>
        peerId !== localId &&
        !onMap.has(peerId) &&
        people.contactOf(peerId)?.status !== "accepted" &&
        messageStore.displayNameOf(peerId) !== undefined,
    );
}

export function Sidebar({
  network,
  onSelectConversation,
  onSelectNode,
  onToggleSettings,
  onCollapse,
}: {
  network: NetworkApi | null;
  onSelectConversation: (id: string) => void;
  onSelectNode: (url: string) => void;
  onToggleSettings: () => void;
  onCollapse: () => void;
}) {
  const people = usePeople(network);
  // A conversation can arrive without anything unread (from another device of the user): it must show.
  useChanges(messageStore.conversationsChanged);
  const [adding, setAdding] = useState(false);
  const selectPeer = (peerId: string) => {
    messageStore.clearUnread(peerId);
    onSelectConversation(peerId);
  };
  const groups = useGroupList();
  const selectGroup = (groupId: string) => {
    messageStore.clearUnread(groupId);
    onSelectConversation(groupId);
  };
  const recent = network ? recentPeers(network, people) : [];
  const nobody =
    (network?.topology?.peers.length ?? 0) === 0 &&
    groups.length === 0 &&
    people.accepted.length === 0 &&
    people.requests.length === 0 &&
    recent.length === 0;

  return (
    <nav className="sidebar-content">
      <header className="sidebar-header">
        <span className="brand">quorvale</span>
        <span className="muted small">{`v${APP_VERSION}`}</span>
        <span className="spacer" />
        <button type="button" className="icon" aria-label="Add contact" title="Add contact by peer ID" onClick={() => setAdding(true)}>
          <UserPlus size={18} />
        </button>
        <button type="button" className="icon" aria-label="Collapse sidebar" title="Collapse sidebar" onClick={onCollapse}>
          <PanelLeftClose size={18} />
        </button>
      </header>
      <div className="sidebar-body">
        {network && (
          <ServerSections network={network} people={people} onSelectNode={onSelectNode} onSelectPeer={selectPeer} />
        )}
        {network && network.peers.length === 0 && groups.length === 0 && <p className="muted small">No peers online</p>}
        <GroupsSection groups={groups} people={people} onSelect={selectGroup} />
        <ContactRequestsSection people={people} />
        <ContactsSection people={people} onSelect={selectPeer} />
        <RecentSection people={people} recent={recent} onSelect={selectPeer} />
        {network && network.peers.length > 1 && <NewGroupForm peers={network.peers} localPeerId={network.identity.public_key} />}
        {network && nobody && <Welcome peerId={network.identity.public_key} />}
      </div>
      {network && <SidebarFooter identity={network.identity} onToggleSettings={onToggleSettings} />}
      {adding && <AddContactDialog onSend={(peerId) => people.sendContactRequest(peerId)} onClose={() => setAdding(false)} />}
    </nav>
  );
}
