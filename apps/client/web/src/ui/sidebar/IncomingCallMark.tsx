import { PhoneIncoming } from "lucide-react";
import { useIsCallingUs } from "../hooks/useCall";

/** Marks a peer who is calling, so a call is seen even while another conversation is open. */
export function IncomingCallMark({ peerId }: { peerId: string }) {
  if (!useIsCallingUs(peerId)) return null;
  return (
    <span className="call-mark" title="Incoming call">
      <PhoneIncoming size={12} aria-hidden="true" />
      calling
    </span>
  );
}
