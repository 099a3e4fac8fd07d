import { memo } from "react";
import type { PeerPresence } from "../../engine/presence";
import { avatarPattern } from "./avatar-pattern";

/** A square drawn from the public key, so the same peer looks the same everywhere. */
export const PeerAvatar = memo(function PeerAvatar({
  peerId,
  size,
  presence,
}: {
  peerId: string;
  size: number;
  presence?: PeerPresence | "self";
}) {
  const { color, cells } = avatarPattern(peerId);
  const cell = size / 5;
  return (
    <span className="avatar" style={{ width: size, height: size }}>
      <svg width={size} height={size} role="img" aria-label={`Avatar for ${peerId.slice(-6)}`}>
        <rect width={size} height={size} rx={size * 0.2} fill="#1a1a2e" />
        {cells.map((set, index) =>
          set ? <rect key={index} x={(index % 5) * cell} y={Math.floor(index / 5) * cell} width={cell} height={cell} fill={color} /> : null,
        )}
      </svg>
      {presence && <span className={`presence-dot presence-${presence === "self" ? "online" : presence}`} />}
    </span>
  );
});
