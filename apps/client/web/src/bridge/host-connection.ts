import { log } from "../diagnostics/logger";
import { setHostTransport } from "./host-transport";
import { bridgeUrl, WebSocketTransport } from "./websocket-transport";

interface RuntimeConfig {
  defaultServerUrl?: unknown;
}

/**
 * Finds the native host that served this page: its run-time settings at "/config.json" (behind the
 * session cookie), whose default signaling server goes to `onServerUrl`, and its bridge socket.
 * Without a host nothing is installed, and every command fails at once naming itself.
 */
export async function connectToHost(
  onServerUrl: (url: string) => void,
  location: Pick<Location, "host"> = window.location,
): Promise<boolean> {
  let config: RuntimeConfig;
  try {
    const response = await fetch("/config.json", { credentials: "same-origin", cache: "no-store" });
    if (!response.ok) return false;
    config = (await response.json()) as RuntimeConfig;
  } catch {
    return false;
  }
  if (typeof config.defaultServerUrl === "string") onServerUrl(config.defaultServerUrl);
  try {
    setHostTransport(await WebSocketTransport.connect(bridgeUrl(location)));
    return true;
  } catch (error) {
    log.app.error("host bridge unavailable:", error);
    return false;
  }
}
