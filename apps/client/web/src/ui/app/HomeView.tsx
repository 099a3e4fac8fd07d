import { PanelLeftOpen } from "lucide-react";
import { APP_VERSION } from "../../diagnostics/app-version";
import type { NetworkApi } from "../hooks/NetworkProvider";

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** The main column when nothing is selected. */
export function HomeView({
  network,
  sidebarOpen,
  onOpenSidebar,
}: {
  network: NetworkApi | null;
  sidebarOpen: boolean;
  onOpenSidebar: () => void;
}) {
  const topology = network?.topology ?? null;
  return (
    <section className="home-view">
      {!sidebarOpen && (
        <button type="button" className="icon" aria-label="Open sidebar" title="Open sidebar" onClick={onOpenSidebar}>
          <PanelLeftOpen size={18} />
        </button>
      )}
      {topology && network?.identity && (
        <div className="summary-card">
          <p className="title">{`quorvale v${APP_VERSION}`}</p>
          <p>{`${plural(topology.servers.length, "node", "nodes")} · ${plural(topology.peers.length, "peer", "peers")}`}</p>
        </div>
      )}
      <p className="hint">
        {sidebarOpen ? "Select a peer or group to start chatting." : "Open the sidebar to select a peer or group."}
      </p>
    </section>
  );
}
