/** Build setting: the signaling server used when nothing else is known. */
export const DEFAULT_SERVER_URL: string =
  (import.meta.env?.VITE_DEFAULT_SERVER_URL as string | undefined) ?? "ws://127.0.0.1:8787";

let runtimeOverride: string | null = null;

/** The host hands over QUORVALE_SERVER_URL at start; it replaces the build setting for this run. */
export function setServerUrlOverride(url: string | null): void {
  runtimeOverride = url && url.length > 0 ? url : null;
}

/** The effective default server: the runtime override when given, else the build setting. */
export function defaultServerUrl(): string {
  return runtimeOverride ?? DEFAULT_SERVER_URL;
}
