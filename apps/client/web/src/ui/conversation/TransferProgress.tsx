import type { FileTransfer } from "../../engine/transfers";

function label(status: FileTransfer["status"], percent: number): string {
  if (status === "complete") return "done";
  if (status === "error") return "error";
  if (status === "interrupted") return `paused ${percent}%`;
  return `${percent}%`;
}

function tone(status: FileTransfer["status"]): string {
  if (status === "error") return "danger";
  if (status === "interrupted") return "warning";
  return "success";
}

/** A transfer's bar and its label; an error's reason shows as the tooltip. */
export function TransferProgress({ transfer }: { transfer: FileTransfer }) {
  const percent = Math.round(transfer.progress * 100);
  return (
    <span className={`transfer-progress ${tone(transfer.status)}`} title={transfer.error}>
      <span className="transfer-bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <span style={{ width: `${percent}%` }} />
      </span>
      <span className="transfer-label">{label(transfer.status, percent)}</span>
    </span>
  );
}
