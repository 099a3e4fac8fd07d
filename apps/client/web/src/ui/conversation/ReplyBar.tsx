import { X } from "lucide-react";
import { shortened } from "./MessageRow";

const REPLY_PREVIEW_LENGTH = 60;

/** Above the composer while a reply is being written. */
export function ReplyBar({ label, body, onCancel }: { label: string; body: string; onCancel: () => void }) {
  return (
    <div className="reply-bar">
      <span className="reply-text">
        Replying to <strong>{label}</strong>
        {`: ${shortened(body, REPLY_PREVIEW_LENGTH)}`}
      </span>
      <button type="button" className="icon" aria-label="Cancel reply" title="Cancel reply" onClick={onCancel}>
        <X size={16} />
      </button>
    </div>
  );
}
