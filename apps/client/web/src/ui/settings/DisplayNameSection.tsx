import { useEffect, useState } from "react";
import { localProfile } from "../../engine/local-profile";
import { errorText } from "../../lib/error-text";
import { displayNameError, MAX_DISPLAY_NAME_LENGTH } from "./settings-checks";
import { SettingsSection } from "./SettingsSection";

const SAVED_MS = 2000;

/** The name peers see; its error line also carries the failures of the clearing actions further down. */
export function DisplayNameSection({
  currentName,
  error,
  onError,
}: {
  currentName: string;
  error: string;
  onError: (text: string) => void;
}) {
  const [name, setName] = useState(currentName);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const save = async () => {
    const trimmed = name.trim();
    const problem = displayNameError(trimmed);
    if (problem) {
      onError(problem);
      return;
    }
    onError("");
    setSaving(true);
    try {
      await localProfile.saveDisplayName(trimmed);
      setName(trimmed);
      setSaved(true);
    } catch (failure) {
      onError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <SettingsSection title="Display Name">
      <form
        className="row"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <input
          aria-label="Display name"
          placeholder="Display name"
          maxLength={MAX_DISPLAY_NAME_LENGTH}
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <button type="submit" disabled={saving}>
          {saving ? "..." : "Save"}
        </button>
      </form>
      {saved && <p className="success">Saved</p>}
      {error && <p className="error">{error}</p>}
    </SettingsSection>
  );
}
