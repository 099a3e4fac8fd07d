import { PanelLeftOpen } from "lucide-react";
import { IconButton } from "./IconButton";

/** The way back to a closed sidebar, first in a conversation's header. */
export function SidebarOpener({ onOpen }: { onOpen: () => void }) {
  return (
    <IconButton label="Open sidebar" onClick={onOpen}>
      <PanelLeftOpen size={18} />
    </IconButton>
  );
}
