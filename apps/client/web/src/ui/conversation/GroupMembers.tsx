import { UserMinus } from "lucide-react";
import { useState } from "react";
import { PeerAvatar } from "../sidebar/PeerAvatar";
import { ConfirmPrompt } from "./ConfirmPrompt";
import { IconButton } from "./IconButton";

/**
 * The members of a group with, for its creator only, a way to remove each other member (the others
 * would refuse a removal from anyone else), and the way out of the group.
 */
export function GroupMembers({
  members,
  localPeerId,
  canRemove,
  labelOf,
  onRemove,
  onLeave,
}: {
  members: readonly string[];
  localPeerId: string;
  canRemove: boolean;
  labelOf: (peerId: string) => string;
  onRemove: (peerId: string) => void;
  onLeave: () => void;
}) {
  const [askingLeave, setAskingLeave] = useState(false);
  return (
    <aside className="group-members" aria-label="members">
      <ul>
        {members.map((peerId) => {
          const name = labelOf(peerId);
          return (
            <li key={peerId} className="group-member" data-peer={peerId}>
              <PeerAvatar peerId={peerId} size={16} />
              <span className="member-name">{name}</span>
              {canRemove && peerId !== localPeerId && (
                <IconButton label={`Remove ${name}`} className="danger" onClick={() => onRemove(peerId)}>
                  <UserMinus size={14} />
                </IconButton>
              )}
            </li>
          );
        })}
      </ul>
      {askingLeave ? (
        <ConfirmPrompt question="Leave this group?" onYes={onLeave} onNo={() => setAskingLeave(false)} />
      ) : (
        <button type="button" className="small danger" onClick={() => setAskingLeave(true)}>
          Leave group
        </button>
      )}
    </aside>
  );
}
