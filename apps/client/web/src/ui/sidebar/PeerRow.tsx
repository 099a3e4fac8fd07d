import type { ReactNode } from "react";
import type { PeerPresence } from "../../engine/presence";
import { IncomingCallMark } from "./IncomingCallMark";
import { PeerAvatar } from "./PeerAvatar";

/** One person in a sidebar list: avatar with presence, name, marks, and whatever actions follow. */
export function PeerRow({
  peerId,
  name,
  presence,
  bot,
  suffix,
  unread,
  onSelect,
  children,
}: {
  peerId: string;
  name: string;
  presence?: PeerPresence | "self";
  bot?: boolean;
  suffix?: string;
  unread?: number;
  onSelect?: () => void;
  children?: ReactNode;
}) {
  const label = (
    <>
      <PeerAvatar peerId={peerId} size={24} presence={presence} />
      <span className={unread ? "peer-name unread" : "peer-name"}>{name}</span>
      {bot && <span className="bot-mark">Bot</span>}
      <IncomingCallMark peerId={peerId} />
      {suffix && <span className="muted peer-suffix">{suffix}</span>}
      {unread ? <span className="badge">{unread}</span> : null}
    </>
  );
  return (
    <li className="peer-row" data-peer={peerId}>
      {onSelect ? (
        <button type="button" className="row-main" onClick={onSelect}>
          {label}
        </button>
      ) : (
        <span className="row-main">{label}</span>
      )}
      {children}
    </li>
  );
}
