import { memo } from "react";
import type { MessageStatus } from "../../engine/message-store";

const MARKS: Record<MessageStatus, { mark: string; tooltip: string }> = {
  read: { mark: "✓✓", tooltip: "Read by recipient" },
  delivered: { mark: "✓✓", tooltip: "Delivered to peer" },
  sent: { mark: "✓", tooltip: "Sent to network" },
  queued: { mark: "●", tooltip: "Queued — peer is offline" },
  failed: { mark: "✗", tooltip: "Failed to send" },
};

/** How far an own message got; the colour comes from the status class. */
export const StatusMark = memo(function StatusMark({ status }: { status: MessageStatus }) {
  const { mark, tooltip } = MARKS[status];
  return (
    <span className={`status-mark status-${status}`} title={tooltip} aria-label={tooltip}>
      {mark}
    </span>
  );
});
