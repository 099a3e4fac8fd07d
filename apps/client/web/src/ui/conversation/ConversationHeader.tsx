import { Eraser, Search, TextSearch, X } from "lucide-react";
import { useState } from "react";
import { keyTrust } from "../../engine/contacts";
import { useNetwork } from "../hooks/NetworkProvider";
import { usePeople } from "../hooks/usePeople";
import { ContactAction } from "../sidebar/ContactAction";
import { PeerAvatar } from "../sidebar/PeerAvatar";
import { CallButtons } from "./CallButtons";
import { ConfirmPrompt } from "./ConfirmPrompt";
import { EncryptedBadge } from "./EncryptedBadge";
import { IconButton } from "./IconButton";
import { SidebarOpener } from "./SidebarOpener";

const ENCRYPTION_DETAILS = [
  "End-to-end encrypted",
  "X25519 key exchange · ChaCha20-Poly1305 AEAD",
  "Only you and this peer can read these messages.",
];

function ClearChat({ onClear }: { onClear: () => void }) {
  const [asking, setAsking] = useState(false);
  if (!asking) {
    return (
      <IconButton label="Clear chat" onClick={() => setAsking(true)}>
        <Eraser size={18} />
      </IconButton>
    );
  }
  return (
    <ConfirmPrompt
      question="delete?"
      onYes={() => {
        setAsking(false);
        onClear();
      }}
      onNo={() => setAsking(false)}
    />
  );
}

/** What the main layout hands a direct conversation. */
export interface DirectConversationProps {
  peerId: string;
  name: string;
  sidebarOpen: boolean;
  onOpenSidebar: () => void;
  onPeerInfo: () => void;
  onClose?: () => void;
}

/** Who the conversation is with, how the link and the encryption stand, and the conversation's actions. */
export function ConversationHeader({
  peerId,
  name,
  sidebarOpen,
  onOpenSidebar,
  onPeerInfo,
  onClose,
  onFind,
  onSearchAll,
  onClear,
}: DirectConversationProps & { onFind: () => void; onSearchAll: () => void; onClear: () => void }) {
  const network = useNetwork();
  const people = usePeople(network);
  const linkOpen = network?.connectedPeerIds.has(peerId) ?? false;
  const version = network?.peerVersions.get(peerId);
  const keyKnown = keyTrust.getPeerX25519Key(peerId) !== null;
  return (
    <header className="conversation-header">
      {!sidebarOpen && (
        <SidebarOpener onOpen={onOpenSidebar} />
      )}
      <button type="button" className="avatar-button" aria-label={`View peer info for ${name}`} onClick={onPeerInfo}>
        <PeerAvatar peerId={peerId} size={24} presence={linkOpen ? "online" : "away"} />
      </button>
      <h2 className="conversation-name">{name}</h2>
      {people.isBot(peerId) && <span className="bot-mark">Bot</span>}
      {keyKnown && <EncryptedBadge details={ENCRYPTION_DETAILS} />}
      {version && <span className="muted small">{`v${version}`}</span>}
      {!linkOpen && <span className="muted small">offline</span>}
      {linkOpen && <ContactAction peerId={peerId} people={people} askLabel="Add contact" />}
      <span className="spacer" />
      <CallButtons peerId={peerId} linkOpen={linkOpen} />
      <IconButton label="Search messages" onClick={onSearchAll}>
        <Search size={18} />
      </IconButton>
      <IconButton label="Find in conversation" title="Find in conversation (Ctrl+F)" onClick={onFind}>
        <TextSearch size={18} />
      </IconButton>
      <ClearChat onClear={onClear} />
      {onClose && (
        <IconButton label="Close conversation" onClick={onClose}>
          <X size={18} />
        </IconButton>
      )}
    </header>
  );
}
