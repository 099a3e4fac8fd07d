import { PanelLeftOpen } from "lucide-react";
import { APP_VERSION } from "../../diagnostics/app-version";
import { GlobeView } from "../globe/GlobeView";
import type { NetworkApi } from "../hooks/NetworkProvider";

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** The main column when nothing is selected: the network on a globe behind a short summary. */
export function HomeView({
  network,
  sidebarOpen,
  onOpenSidebar,
  onSelectNode,
  onSelectPeer,
}: {
  network: NetworkApi | null;
  sidebarOpen: boolean;
  onOpenSidebar: () => void;
  onSelectNode: (url: string) => void;
  onSelectPeer: (peerId: string) => void;
}) {
  const topology = network?.topology ?? null;
  const identity = network?.identity;
  return (
    <section className="home-view">
      {topology && identity && (
        <GlobeView topology={topology} localPeerId={identity.public_key} onSelectNode={onSelectNode} onSelectPeer={onSelectPeer} />
      )}
      <div className="home-overlay">
        {!sidebarOpen && (
          <button type="button" className="icon" aria-label="Open sidebar" title="Open sidebar" onClick={onOpenSidebar}>
            <PanelLeftOpen size={18} />
          </button>
        )}
        {topology && identity && (
          <div className="summary-card">
            <p className="title">{`quorvale v${APP_VERSION}`}</p>
            <p>{`${plural(topology.servers.length, "node", "nodes")} · ${plural(topology.peers.length, "peer", "peers")}`}</p>
          </div>
        )}
        <p className="hint">
          {sidebarOpen ? "Select a peer or group to start chatting." : "Open the sidebar to select a peer or group."}
        </p>
      </div>
    </section>
  );
}
