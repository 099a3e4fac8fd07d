import { invoke } from "../../bridge/invoke";
import { errorText } from "../../lib/error-text";
import { ConfirmFold } from "./ConfirmFold";
import { SettingsSection } from "./SettingsSection";

export function DangerZoneSection({
  onError,
  reload = () => window.location.reload(),
}: {
  onError: (text: string) => void;
  reload?: () => void;
}) {
  return (
    <SettingsSection title="Danger Zone">
      <h4>Clear Known Keys</h4>
      <ConfirmFold
        label="Delete all known keys"
        warning="Remove all TOFU-pinned peer keys. Keys will be re-pinned on next connection."
        danger
        // Keys already learnt in this run stay in use until the page reloads.
        onConfirm={() => invoke("db_clear_known_keys").then(() => undefined, (failure: unknown) => onError(errorText(failure)))}
      />
      <h4>Reset Identity</h4>
      <ConfirmFold
        label="Reset identity"
        warning="Delete your identity and return to setup. You can re-enter the same username and password to get the same keypair back."
        confirmLabel="Confirm reset"
        danger
        onConfirm={() => invoke("reset_identity").then(reload, (failure: unknown) => window.alert(errorText(failure)))}
      />
    </SettingsSection>
  );
}
