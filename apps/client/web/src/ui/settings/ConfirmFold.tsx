import { useState } from "react";

/**
 * A button that unfolds a warning with a confirming and a cancelling button; confirming runs the
 * action and folds again.
 */
export function ConfirmFold({
  label,
  warning,
  confirmLabel = "Confirm",
  danger = false,
  onConfirm,
}: {
  label: string;
  warning: string;
  confirmLabel?: string;
  danger?: boolean;
  onConfirm: () => void | Promise<void>;
}) {
  const [open, setOpen] = useState(false);
  if (!open) {
    return (
      <button type="button" className={danger ? "danger" : undefined} onClick={() => setOpen(true)}>
        {label}
      </button>
    );
  }
  return (
    <div className="confirm-fold">
      <p>{warning}</p>
      <div className="row">
        <button
          type="button"
          className="danger"
          onClick={() => {
            setOpen(false);
            void onConfirm();
          }}
        >
          {confirmLabel}
        </button>
        <button type="button" onClick={() => setOpen(false)}>
          Cancel
        </button>
      </div>
    </div>
  );
}
