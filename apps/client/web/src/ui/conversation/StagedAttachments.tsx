import { X } from "lucide-react";
import type { StagedFile } from "../hooks/staged-files";
import { IconButton } from "./IconButton";

/** Files chosen to send, each removable, and the button that offers them all. */
export function StagedAttachments({
  files,
  onRemove,
  onSend,
}: {
  files: readonly StagedFile[];
  onRemove: (path: string) => void;
  onSend: () => void;
}) {
  if (files.length === 0) return null;
  return (
    <div className="staged-files">
      {files.map((file) => (
        <span key={file.path} className="staged-file" title={file.path}>
          <bdi className="staged-name">{file.name}</bdi>
          <IconButton label={`Remove ${file.name}`} onClick={() => onRemove(file.path)}>
            <X size={13} />
          </IconButton>
        </span>
      ))}
      <button type="button" className="small accent" onClick={onSend}>
        {`send ${files.length} ${files.length === 1 ? "file" : "files"}`}
      </button>
    </div>
  );
}
