import { X } from "lucide-react";
import { EncryptedBadge } from "./EncryptedBadge";
import { IconButton } from "./IconButton";
import { SidebarOpener } from "./SidebarOpener";

const GROUP_ENCRYPTION_DETAILS = [
  "End-to-end encrypted",
  "Shared group key · ChaCha20-Poly1305 AEAD",
  "Only group members can read these messages. Key is rotated when members are removed.",
];

/** The group's name, its member count that opens the member list, and whether its talk is sealed. */
export function GroupHeader({
  name,
  memberCount,
  keyKnown,
  sidebarOpen,
  onOpenSidebar,
  onToggleMembers,
  onClose,
}: {
  name: string;
  memberCount: number;
  keyKnown: boolean;
  sidebarOpen: boolean;
  onOpenSidebar: () => void;
  onToggleMembers: () => void;
  onClose: () => void;
}) {
  return (
    <header className="conversation-header">
      {!sidebarOpen && (
        <SidebarOpener onOpen={onOpenSidebar} />
      )}
      <h2 className="conversation-name">{name}</h2>
      <button type="button" className="small member-count" aria-label="Toggle member list" onClick={onToggleMembers}>
        {`${memberCount} members`}
      </button>
      {keyKnown && <EncryptedBadge details={GROUP_ENCRYPTION_DETAILS} />}
      <span className="spacer" />
      <IconButton label="Close conversation" onClick={onClose}>
        <X size={18} />
      </IconButton>
    </header>
  );
}
