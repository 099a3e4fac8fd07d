import { useState } from "react";
import { writeStored } from "../../lib/web-storage";
import { applyTheme, storedTheme, THEME_KEY } from "../app/theme";
import { SettingsSection } from "./SettingsSection";

export function ThemeSection() {
  const [theme, setTheme] = useState(() => storedTheme());
  const other = theme === "dark" ? "light" : "dark";
  return (
    <SettingsSection title="Theme">
      <button
        type="button"
        onClick={() => {
          writeStored(THEME_KEY, other);
          applyTheme(other);
          setTheme(other);
        }}
      >
        {`Switch to ${other}`}
      </button>
    </SettingsSection>
  );
}
