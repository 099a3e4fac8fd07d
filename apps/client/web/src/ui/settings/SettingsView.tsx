import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import type { IdentityInfo } from "../../network/network-layer";
import { IconButton } from "../conversation/IconButton";
import { SidebarOpener } from "../conversation/SidebarOpener";
import type { NetworkApi } from "../hooks/NetworkProvider";
import { AudioDevicesSection } from "./AudioDevicesSection";
import { ClearMessagesSection } from "./ClearMessagesSection";
import { CrashReportingSection } from "./CrashReportingSection";
import { DangerZoneSection } from "./DangerZoneSection";
import { isPhoneOrTablet } from "./device-kind";
import { DiscoveryNodesSection } from "./DiscoveryNodesSection";
import { DisplayNameSection } from "./DisplayNameSection";
import { IdentitySection } from "./IdentitySection";
import { NotificationsSection } from "./NotificationsSection";
import { RotateIdentitySection } from "./RotateIdentitySection";
import { ThemeSection } from "./ThemeSection";
import { UpdatesSection } from "./UpdatesSection";
import "./settings.css";

/** The running engine's identity (its name follows a rename at once), else the host's until the engine is up. */
function useIdentity(network: NetworkApi | null): IdentityInfo | null {
  const [loaded, setLoaded] = useState<IdentityInfo | null>(null);
  const live = network?.identity ?? null;
  useEffect(() => {
    if (live) return;
    let current = true;
    invoke<IdentityInfo | null>("get_identity_info").then(
      (info) => current && setLoaded(info),
      (error: unknown) => log.app.warn("failed to load identity info:", error),
    );
    return () => {
      current = false;
    };
  }, [live]);
  return live ?? loaded;
}

export function SettingsView({
  network,
  sidebarOpen,
  onOpenSidebar,
  onClose,
}: {
  network: NetworkApi | null;
  sidebarOpen: boolean;
  onOpenSidebar: () => void;
  onClose: () => void;
}) {
  const identity = useIdentity(network);
  const [nameError, setNameError] = useState("");
  const [phoneOrTablet] = useState(() => isPhoneOrTablet());
  return (
    <section className="settings" aria-label="settings">
      <header className="settings-header">
        {!sidebarOpen && <SidebarOpener onOpen={onOpenSidebar} />}
        <h2>settings</h2>
        <IconButton label="Close settings" onClick={onClose}>
          <X size={18} />
        </IconButton>
      </header>
      {identity && (
        <div className="settings-body">
          <DisplayNameSection currentName={identity.display_name ?? ""} error={nameError} onError={setNameError} />
          <IdentitySection identity={identity} />
          <RotateIdentitySection rotate={network ? network.rotateIdentity : null} />
          <DiscoveryNodesSection />
          <NotificationsSection phoneOrTablet={phoneOrTablet} />
          <ThemeSection />
          <AudioDevicesSection />
          <CrashReportingSection />
          {!phoneOrTablet && <UpdatesSection />}
          <ClearMessagesSection />
          <DangerZoneSection onError={setNameError} />
        </div>
      )}
    </section>
  );
}
