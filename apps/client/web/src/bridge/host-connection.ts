import { log } from "../diagnostics/logger";
import { setServerUrlOverride } from "../network/server-config";
import { takeBridgeToken } from "./bridge-token";
import { setHostTransport } from "./host-transport";
import { bridgeUrl, WebSocketTransport } from "./websocket-transport";

interface RuntimeConfig {
  defaultServerUrl?: unknown;
}

/**
 * Finds the native host that served this page: its run-time settings at "/config.json" (behind the
 * session cookie) and its bridge socket (which also needs the launch's token). Without a host nothing
 * is installed, and every command fails at once naming itself.
 */
export async function connectToHost(location: Location = window.location): Promise<boolean> {
  const token = takeBridgeToken(location, window.sessionStorage, window.history) ?? "";
  let config: RuntimeConfig;
  try {
    const response = await fetch("/config.json", { credentials: "same-origin", cache: "no-store" });
    if (!response.ok) return false;
    config = (await response.json()) as RuntimeConfig;
  } catch {
    return false;
  }
  if (typeof config.defaultServerUrl === "string") setServerUrlOverride(config.defaultServerUrl);
  try {
    setHostTransport(await WebSocketTransport.connect(bridgeUrl(location, token)));
    return true;
  } catch (error) {
    log.app.error("host bridge unavailable:", error);
    return false;
  }
}
