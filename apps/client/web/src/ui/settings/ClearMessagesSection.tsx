import { messageStore } from "../../engine/message-store";
import { ConfirmFold } from "./ConfirmFold";
import { SettingsSection } from "./SettingsSection";

/** Memory is cleared at once; a database failure is the store's to log, like every write of it. */
export function ClearMessagesSection() {
  return (
    <SettingsSection title="Clear Messages">
      <ConfirmFold
        label="Delete all messages"
        warning="Permanently delete all chat history."
        danger
        onConfirm={() => messageStore.clearAllMessages()}
      />
    </SettingsSection>
  );
}
