import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { invoke } from "../../bridge/invoke";
import { ErrorBoundary } from "./ErrorBoundary";
import { MainLayout } from "./MainLayout";
import { MessagingEngine } from "./MessagingEngine";
import { UpdateBanner } from "./UpdateBanner";

/**
 * Decides between setup, migration, unlock and the main screen; runs again each time "/" is
 * entered. A failing check leaves the page empty; crash capture records the rejection.
 */
export function AppGate() {
  const navigate = useNavigate();
  const location = useLocation();
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let gone = false;
    const check = async () => {
      if (!(await invoke<boolean>("has_identity"))) {
        if (!gone) void navigate("/setup", { replace: true });
        return;
      }
      if (await invoke<boolean>("needs_migration")) {
        if (!gone) void navigate("/unlock", { replace: true, state: { migrate: true } });
        return;
      }
      if (!(await invoke<boolean>("is_unlocked"))) {
        if (!gone) void navigate("/unlock", { replace: true });
        return;
      }
      if (!gone) setReady(true);
    };
    void check();
    return () => {
      gone = true;
    };
  }, [location.key, navigate]);

  if (!ready) return null;
  return (
    <MessagingEngine>
      <ErrorBoundary>
        <MainLayout />
      </ErrorBoundary>
      {/* Outside the boundary: a failing main screen still shows the offer of a fixed release. */}
      <UpdateBanner />
    </MessagingEngine>
  );
}
