import type { ReactNode } from "react";

/** One titled block of the settings screen; its title names it for assistive technology too. */
export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings-section" aria-label={title}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}
