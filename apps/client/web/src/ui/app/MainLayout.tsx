import { useCallback, useEffect, useState } from "react";
import { messageStore } from "../../engine/message-store";
import { startUpdateChecks, stopUpdateChecks } from "../../engine/updates";
import { displayText } from "../../lib/display-text";
import { ConversationView } from "../conversation/ConversationView";
import { GroupConversationView } from "../conversation/GroupConversationView";
import { useGroupList } from "../hooks/GroupsProvider";
import { useNetwork } from "../hooks/NetworkProvider";
import { useNarrowWindow } from "../hooks/useNarrowWindow";
import { HomeView } from "./HomeView";
import { NodeInfo } from "./NodeInfo";
import { PeerDialogs, type PeerDialog } from "../sidebar/PeerDialogs";
import { SettingsView } from "../settings/SettingsView";
import { Sidebar } from "../sidebar/Sidebar";
import "../sidebar/sidebar.css";
import { readSidebarOpen, writeSidebarOpen } from "./sidebar-preference";

const SIDEBAR_WIDTH = 300;

function offlineTitle(id: string): string {
  return displayText(messageStore.displayNameOf(id) ?? "") || id.slice(-6);
}

export function MainLayout() {
  const network = useNetwork();
  const narrow = useNarrowWindow();
  const [sidebarOpen, setSidebarOpen] = useState(readSidebarOpen);
  const [conversation, setConversation] = useState<string | null>(null);
  const [node, setNode] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [peerDialog, setPeerDialog] = useState<PeerDialog>(null);
  const groups = useGroupList();
  useEffect(() => {
    startUpdateChecks();
    return stopUpdateChecks;
  }, []);

  const closeOnNarrow = useCallback(() => {
    if (narrow) setSidebarOpen(false);
  }, [narrow]);
  // Kept stable: the globe rebuilds its markers whenever these change.
  const selectConversation = useCallback(
    (id: string) => {
      setConversation(id);
      setPeerDialog(null);
      setNode(null);
      setSettingsOpen(false);
      closeOnNarrow();
    },
    [closeOnNarrow],
  );
  const selectNode = useCallback(
    (url: string) => {
      setNode(url);
      setConversation(null);
      setSettingsOpen(false);
      closeOnNarrow();
    },
    [closeOnNarrow],
  );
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

  const group = groups.find((entry) => entry.id === conversation);
  const onlinePeer = conversation ? network?.peers.find((peer) => peer.peerId === conversation) : undefined;
  let main;
  if (settingsOpen) {
    main = (
      <SettingsView network={network} sidebarOpen={sidebarOpen} onOpenSidebar={toggleSidebar} onClose={closeConversation} />
    );
  } else if (node) {
    main = <NodeInfo url={node} network={network} />;
  } else if (group) {
    main = (
      <GroupConversationView
        key={group.id}
        group={group}
        sidebarOpen={sidebarOpen}
        onOpenSidebar={toggleSidebar}
        onBack={closeConversation}
      />
    );
  } else if (conversation) {
    main = (
      <ConversationView
        key={conversation}
        peerId={conversation}
        name={onlinePeer ? displayText(onlinePeer.displayName) || conversation.slice(-6) : offlineTitle(conversation)}
        sidebarOpen={sidebarOpen}
        onOpenSidebar={toggleSidebar}
        onPeerInfo={() => setPeerDialog({ kind: "info", peerId: conversation })}
        onClose={closeConversation}
      />
    );
  } else {
    main = (
      <HomeView
        network={network}
        sidebarOpen={sidebarOpen}
        onOpenSidebar={toggleSidebar}
        onSelectNode={selectNode}
        onSelectPeer={selectConversation}
      />
    );
  }

  const sidebarWidth = sidebarOpen ? (narrow ? "100%" : `${SIDEBAR_WIDTH}px`) : "0px";
  return (
    <div className="main-layout" data-narrow={narrow}>
      <aside className="sidebar" style={{ width: sidebarWidth }} aria-hidden={!sidebarOpen}>
        {sidebarOpen && (
          <Sidebar
            network={network}
            onSelectConversation={selectConversation}
            onSelectNode={selectNode}
            onToggleSettings={toggleSettings}
            onCollapse={toggleSidebar}
          />
        )}
      </aside>
      <div className={conversation ? "main-column flush" : "main-column"}>{main}</div>
      <PeerDialogs dialog={peerDialog} network={network} onChange={setPeerDialog} />
    </div>
  );
}
