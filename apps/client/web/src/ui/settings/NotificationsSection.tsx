import { useState } from "react";
import { notifier } from "../../engine/presence";
import { SettingsSection } from "./SettingsSection";

export function NotificationsSection({ phoneOrTablet }: { phoneOrTablet: boolean }) {
  const [notifications, setNotifications] = useState(() => notifier.notificationsEnabled());
  const [sounds, setSounds] = useState(() => notifier.soundsEnabled());
  return (
    <SettingsSection title="Notifications">
      <label className="check">
        <input
          type="checkbox"
          checked={notifications}
          onChange={(event) => {
            notifier.setNotificationsEnabled(event.target.checked);
            setNotifications(event.target.checked);
          }}
        />
        {phoneOrTablet ? "Notifications" : "Desktop notifications"}
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={sounds}
          onChange={(event) => {
            notifier.setSoundsEnabled(event.target.checked);
            setSounds(event.target.checked);
          }}
        />
        Notification sounds
      </label>
    </SettingsSection>
  );
}
