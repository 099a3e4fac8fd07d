import { X } from "lucide-react";
import { IconButton } from "./IconButton";
import { shortened } from "./MessageRow";

const REPLY_PREVIEW_LENGTH = 60;

/** Above the composer while a reply is being written. */
export function ReplyBar({ label, body, onCancel }: { label: string; body: string; onCancel: () => void }) {
  return (
    <div className="reply-bar">
      <span className="reply-text">
        Replying to <strong>{label}</strong>
        {": "}
        <bdi>{shortened(body, REPLY_PREVIEW_LENGTH)}</bdi>
      </span>
      <IconButton label="Cancel reply" onClick={onCancel}>
        <X size={16} />
      </IconButton>
    </div>
  );
}
