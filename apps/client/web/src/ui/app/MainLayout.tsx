import { PanelLeftClose, Settings } from "lucide-react";
import { useState } from "react";
import { messageStore } from "../../engine/message-store";
import { useNetwork, type NetworkApi } from "../hooks/NetworkProvider";
import { useNarrowWindow } from "../hooks/useNarrowWindow";
import { HomeView } from "./HomeView";
import { NodeInfo } from "./NodeInfo";
import { readSidebarOpen, writeSidebarOpen } from "./sidebar-preference";

const SIDEBAR_WIDTH = 300;

/** Until the conversation view exists: the conversation's title and its id. */
function ConversationPlaceholder({ title, id, onClose }: { title: string; id: string; onClose: () => void }) {
  return (
    <section className="conversation" data-conversation={id}>
      <header>
        <h2>{title}</h2>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </header>
    </section>
  );
}

function offlineTitle(id: string): string {
  return messageStore.displayNameOf(id) ?? id.slice(-6);
}

/** Until the sidebar exists: the online peers, the known servers and the settings switch. */
function SidebarPlaceholder({
  network,
  onSelectConversation,
  onSelectNode,
  onToggleSettings,
  onClose,
}: {
  network: NetworkApi | null;
  onSelectConversation: (id: string) => void;
  onSelectNode: (url: string) => void;
  onToggleSettings: () => void;
  onClose: () => void;
}) {
  return (
    <nav className="sidebar-content">
      <header>
        <span className="brand">quorvale</span>
        <button type="button" className="icon" aria-label="Settings" title="Settings" onClick={onToggleSettings}>
          <Settings size={18} />
        </button>
        <button type="button" className="icon" aria-label="Close sidebar" title="Close sidebar" onClick={onClose}>
          <PanelLeftClose size={18} />
        </button>
      </header>
      <ul className="peer-list">
        {network?.peers.map((peer) => (
          <li key={peer.peerId}>
            <button type="button" onClick={() => onSelectConversation(peer.peerId)}>
              {peer.displayName}
            </button>
          </li>
        ))}
      </ul>
      <ul className="node-list">
        {network?.topology?.servers.map((server) => (
          <li key={server.url}>
            <button type="button" onClick={() => onSelectNode(server.url)}>
              {server.url}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}

export function MainLayout() {
  const network = useNetwork();
  const narrow = useNarrowWindow();
  const [sidebarOpen, setSidebarOpen] = useState(readSidebarOpen);
  const [conversation, setConversation] = useState<string | null>(null);
  const [node, setNode] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);

  const closeOnNarrow = () => {
    if (narrow) setSidebarOpen(false);
  };
  const selectConversation = (id: string) => {
    setConversation(id);
    setNode(null);
    setSettingsOpen(false);
    closeOnNarrow();
  };
  const selectNode = (url: string) => {
    setNode(url);
    setConversation(null);
    setSettingsOpen(false);
    closeOnNarrow();
  };
  const toggleSettings = () => {
    setConversation(null);
    setNode(null);
    if (!settingsOpen) closeOnNarrow();
    setSettingsOpen(!settingsOpen);
  };
  const closeConversation = () => {
    setConversation(null);
    setNode(null);
    setSettingsOpen(false);
  };
  const toggleSidebar = () => {
    const next = !sidebarOpen;
    setSidebarOpen(next);
    writeSidebarOpen(next);
  };

  const onlinePeer = conversation ? network?.peers.find((peer) => peer.peerId === conversation) : undefined;
  let main;
  if (settingsOpen) {
    main = (
      <section className="settings">
        <h2>Settings</h2>
      </section>
    );
  } else if (conversation && onlinePeer) {
    main = <ConversationPlaceholder id={conversation} title={onlinePeer.displayName} onClose={closeConversation} />;
  } else if (node) {
    main = <NodeInfo url={node} network={network} />;
  } else if (conversation) {
    // Groups arrive with the group views; until then every other selection is an offline peer.
    main = <ConversationPlaceholder id={conversation} title={offlineTitle(conversation)} onClose={closeConversation} />;
  } else {
    main = <HomeView network={network} sidebarOpen={sidebarOpen} onOpenSidebar={toggleSidebar} />;
  }

  const sidebarWidth = sidebarOpen ? (narrow ? "100%" : `${SIDEBAR_WIDTH}px`) : "0px";
  return (
    <div className="main-layout" data-narrow={narrow}>
      <aside className="sidebar" style={{ width: sidebarWidth }} aria-hidden={!sidebarOpen}>
        {sidebarOpen && (
          <SidebarPlaceholder
            network={network}
            onSelectConversation={selectConversation}
            onSelectNode={selectNode}
            onToggleSettings={toggleSettings}
            onClose={toggleSidebar}
          />
        )}
      </aside>
      <div className="main-column">{main}</div>
    </div>
  );
}
