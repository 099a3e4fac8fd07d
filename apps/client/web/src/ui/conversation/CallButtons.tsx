import { Phone, Video } from "lucide-react";
import { useCall } from "../hooks/useCall";
import { IconButton } from "./IconButton";

/** Starting a call, offered while the link is open and no call is going on. */
export function CallButtons({ peerId, linkOpen }: { peerId: string; linkOpen: boolean }) {
  const manager = useCall();
  if (!linkOpen || manager.activeCall) return null;
  return (
    <>
      <IconButton label="Audio call" onClick={() => void manager.startCall(peerId, "audio")}>
        <Phone size={18} />
      </IconButton>
      <IconButton label="Video call" onClick={() => void manager.startCall(peerId, "video")}>
        <Video size={18} />
      </IconButton>
    </>
  );
}
