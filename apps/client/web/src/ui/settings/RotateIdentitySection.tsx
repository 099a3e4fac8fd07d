import { useState } from "react";
import type { RotationResult } from "../../engine/contacts";
import { errorText } from "../../lib/error-text";
import { rotationError, type RotationFields } from "./settings-checks";
import { SettingsSection } from "./SettingsSection";

/** Long enough for the rotation notice to leave on every open link before the page starts over. */
export const RELOAD_AFTER_ROTATION_MS = 200;

const EMPTY: RotationFields = { currentPassword: "", newUsername: "", newPassword: "", confirmPassword: "" };

const FIELDS: [keyof RotationFields, string][] = [
  ["currentPassword", "Current password"],
  ["newUsername", "New username"],
  ["newPassword", "New password (min 8 characters)"],
  ["confirmPassword", "Confirm new password"],
];

export function RotateIdentitySection({
  rotate,
  reload = () => window.location.reload(),
}: {
  /** Null until the engine runs: there are no links to tell yet. */
  rotate: ((currentPassword: string, newUsername: string, newPassword: string) => Promise<RotationResult>) | null;
  reload?: () => void;
}) {
  const [open, setOpen] = useState(false);
  const [fields, setFields] = useState(EMPTY);
  const [error, setError] = useState("");
  const [rotating, setRotating] = useState(false);

  const close = () => {
    setOpen(false);
    setFields(EMPTY);
    setError("");
  };
  const confirm = async () => {
    const problem = rotationError(fields);
    if (problem) {
      setError(problem);
      return;
    }
    if (!rotate) return;
    setError("");
    setRotating(true);
    try {
      await rotate(fields.currentPassword, fields.newUsername.trim(), fields.newPassword);
      setTimeout(reload, RELOAD_AFTER_ROTATION_MS);
    } catch (failure) {
      setError(errorText(failure));
      setRotating(false);
    }
  };

  return (
    <SettingsSection title="Rotate Identity">
      {!open ? (
        <>
          <p className="muted">
            Generate a new keypair for a compromised device. Connected peers will be notified of the rotation.
          </p>
          <button type="button" onClick={() => setOpen(true)}>
            Rotate keypair
          </button>
        </>
      ) : (
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void confirm();
          }}
        >
          {FIELDS.map(([key, label]) => (
            <label key={key}>
              {label}
              <input
                type={key === "newUsername" ? "text" : "password"}
                autoComplete="off"
                value={fields[key]}
                onChange={(event) => setFields({ ...fields, [key]: event.target.value })}
              />
            </label>
          ))}
          {error && <p className="error">{error}</p>}
          <div className="row">
            <button type="submit" className="danger" disabled={rotating || !rotate}>
              {rotating ? "Rotating..." : "Confirm rotation"}
            </button>
            <button type="button" onClick={close} disabled={rotating}>
              Cancel
            </button>
          </div>
        </form>
      )}
    </SettingsSection>
  );
}
