import { Check, Copy, Settings } from "lucide-react";
import type { IdentityInfo } from "../../network/network-layer";
import { displayText } from "../../lib/display-text";
import { PeerAvatar } from "./PeerAvatar";
import { useCopied } from "./useCopied";

export function SidebarFooter({ identity, onToggleSettings }: { identity: IdentityInfo; onToggleSettings: () => void }) {
  const [copied, copy] = useCopied(identity.public_key);
  const copyLabel = copied ? "Peer ID copied!" : "Copy your peer ID";
  return (
    <footer className="sidebar-footer">
      <PeerAvatar peerId={identity.public_key} size={20} />
      <span className="footer-name" title={`Your Peer ID: ${identity.public_key}`}>
        {`${displayText(identity.display_name ?? "")} · ${identity.fingerprint}`}
      </span>
      <button type="button" className="icon" aria-label={copyLabel} title={copyLabel} onClick={copy}>
        {copied ? <Check size={16} /> : <Copy size={16} />}
      </button>
      <button type="button" className="icon" aria-label="Settings" title="Settings" onClick={onToggleSettings}>
        <Settings size={16} />
      </button>
    </footer>
  );
}
