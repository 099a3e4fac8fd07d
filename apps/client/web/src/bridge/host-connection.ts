import { log } from "../diagnostics/logger";
import { takeBridgeToken } from "./bridge-token";
import { setHostTransport } from "./host-transport";
import { bridgeUrl, WebSocketTransport } from "./websocket-transport";

interface RuntimeConfig {
  defaultServerUrl?: unknown;
  geolocationServiceUrl?: unknown;
}

/** Where the host's run-time settings go; each is called only for a setting given as text. */
export interface RuntimeSettings {
  onServerUrl(url: string): void;
  /** Empty text means no look-up service. */
  onGeolocationServiceUrl(url: string): void;
}

/**
 * Finds the native host that served this page: its run-time settings at "/config.json" (behind the
 * session cookie), handed to `settings`, and its bridge socket (which also needs the launch's token).
 * Without a host nothing is installed, and every command fails at once naming itself.
 */
export async function connectToHost(
  settings: RuntimeSettings,
  location: Pick<Location, "host" | "hash" | "pathname" | "search"> = window.location,
): Promise<boolean> {
  const token = takeBridgeToken(location, window.sessionStorage, window.history) ?? "";
  let config: RuntimeConfig;
  try {
    const response = await fetch("/config.json", { credentials: "same-origin", cache: "no-store" });
    if (!response.ok) return false;
    config = (await response.json()) as RuntimeConfig;
  } catch {
    return false;
  }
  if (typeof config.defaultServerUrl === "string") settings.onServerUrl(config.defaultServerUrl);
  if (typeof config.geolocationServiceUrl === "string") settings.onGeolocationServiceUrl(config.geolocationServiceUrl);
  try {
    setHostTransport(await WebSocketTransport.connect(bridgeUrl(location, token)));
    return true;
  } catch (error) {
    log.app.error("host bridge unavailable:", error);
    return false;
  }
}
