import { useState, type KeyboardEvent } from "react";
import { getHostTransport } from "../../bridge/host-transport";
import type { FileTransfer } from "../../engine/transfers";

const IMAGE_EXTENSIONS = [".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"];

/** Only the native host serves saved files, and only those it received whole. */
export function hasPreview(transfer: FileTransfer): boolean {
  const name = transfer.fileName.toLowerCase();
  return (
    getHostTransport() !== null &&
    transfer.status === "complete" &&
    transfer.direction === "receive" &&
    transfer.savedPath !== undefined &&
    IMAGE_EXTENSIONS.some((extension) => name.endsWith(extension))
  );
}

/** The saved image, opened whole in a new window on click, Enter or Space; gone if it cannot load. */
export function FilePreview({ fileId }: { fileId: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  const address = `/local-file/${encodeURIComponent(fileId)}`;
  const open = () => window.open(address, "_blank", "noopener,noreferrer");
  const keyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    open();
  };
  return (
    <img
      className="file-preview"
      src={address}
      alt="Transferred file preview"
      loading="lazy"
      role="button"
      tabIndex={0}
      onClick={open}
      onKeyDown={keyDown}
      onError={() => setFailed(true)}
    />
  );
}
