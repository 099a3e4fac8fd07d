import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { connectToHost } from "./bridge/host-connection";
import { setGeolocationServiceUrl } from "./engine/presence";
import { setServerUrlOverride } from "./network/server-config";
import { App } from "./ui/app/App";
import { crashReporter } from "./ui/app/page-crash-reporter";
import { applyStoredTheme } from "./ui/app/theme";
import "./ui/app/app.css";

// Before the first render: the stored theme, then crash capture.
applyStoredTheme();
crashReporter.installCrashCapture(window);

async function start(): Promise<void> {
  await connectToHost({ onServerUrl: setServerUrlOverride, onGeolocationServiceUrl: setGeolocationServiceUrl });
  const container = document.getElementById("root");
  if (!container) return;
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

void start();
