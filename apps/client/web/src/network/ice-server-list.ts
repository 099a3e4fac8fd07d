import { log } from "../diagnostics/logger";
import type { IceServerDescription } from "./signaling-types";

let iceServers: IceServerDescription[] = [];

/** Replaces the process-wide list; links made afterwards use it, existing links keep theirs. */
export function setIceServers(servers: IceServerDescription[]): void {
  iceServers = servers;
  log.webrtc.info(`ICE servers updated: ${servers.length} server(s)`);
}

export function getIceServers(): IceServerDescription[] {
  return iceServers;
}

const ICE_URL = /^(stuns?|turns?):/;

function readIceServer(value: unknown): IceServerDescription | null {
  if (typeof value !== "object" || value === null) return null;
  const { urls, username, credential } = value as Record<string, unknown>;
  const list = typeof urls === "string" ? [urls] : urls;
  if (!Array.isArray(list) || list.length === 0) return null;
  if (!list.every((url) => typeof url === "string" && ICE_URL.test(url))) return null;
  if (username !== undefined && typeof username !== "string") return null;
  if (credential !== undefined && typeof credential !== "string") return null;
  // The browser refuses a relay entry without credentials when a connection is made with it.
  const relay = list.some((url: string) => url.startsWith("turn"));
  if (relay && (username === undefined || credential === undefined)) return null;
  const server: IceServerDescription = { urls: urls as string | string[] };
  if (username !== undefined) server.username = username;
  if (credential !== undefined) server.credential = credential;
  return server;
}

/**
 * The "ice-servers" list from the server, or null when it is not a list.
 * Entries a peer connection would refuse are left out: one bad entry would otherwise
 * make every later link fail to be created.
 */
export function readIceServers(value: unknown): IceServerDescription[] | null {
  if (!Array.isArray(value)) return null;
  return value.map(readIceServer).filter((server): server is IceServerDescription => server !== null);
}
