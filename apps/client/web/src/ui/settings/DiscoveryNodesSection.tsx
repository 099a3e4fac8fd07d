import { useState } from "react";
import { clearKnownServers, clearPreferredServer, getKnownServers, getPreferredServer } from "../../network/known-servers";
import { SettingsSection } from "./SettingsSection";

export function DiscoveryNodesSection() {
  // Stored lists are read on each render; a change only needs to ask for one.
  const [, setVersion] = useState(0);
  const refresh = () => setVersion((version) => version + 1);
  const servers = getKnownServers();
  const preferred = getPreferredServer();
  return (
    <SettingsSection title="Discovery Nodes">
      <ul className="node-urls">
        {servers.map((url) => (
          <li key={url} className="mono small">
            {url}
            {url === preferred && <span className="muted"> (preferred)</span>}
          </li>
        ))}
      </ul>
      <div className="row">
        {servers.length > 1 && (
          <button
            type="button"
            onClick={() => {
              clearKnownServers();
              refresh();
            }}
          >
            Reset to primary
          </button>
        )}
        {preferred !== null && (
          <button
            type="button"
            onClick={() => {
              clearPreferredServer();
              refresh();
            }}
          >
            Clear preference
          </button>
        )}
      </div>
    </SettingsSection>
  );
}
