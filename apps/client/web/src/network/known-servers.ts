import { log } from "../diagnostics/logger";
import { ChangeNotifier } from "../lib/change-notifier";
import { readStored, removeStored, writeStored } from "../lib/web-storage";
import { defaultServerUrl } from "./server-config";
import { isLocalServerUrl, normaliseServerUrl } from "./server-url";

const KNOWN_SERVERS_KEY = "quorvale:known-servers";
const PREFERRED_SERVER_KEY = "quorvale:preferred-server";
/** The list as used, default server included; bounds what peers and maps can make us remember. */
export const MAX_KNOWN_SERVERS = 50;
/** Fires when the stored list changes, so that views listing the servers follow what peers tell us. */
export const knownServersChanged = new ChangeNotifier();

function storedServers(): unknown[] {
  const text = readStored(KNOWN_SERVERS_KEY);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/** The default server first, then the stored canonical, non-local URLs in stored order. */
export function getKnownServers(): string[] {
  const fallback = defaultServerUrl();
  const first = normaliseServerUrl(fallback) ?? fallback;
  const result = [first];
  for (const entry of storedServers()) {
    if (result.length >= MAX_KNOWN_SERVERS) break;
    const canonical = normaliseServerUrl(entry);
    if (canonical === null || isLocalServerUrl(canonical) || result.includes(canonical)) continue;
    result.push(canonical);
  }
  return result;
}

/** Appends new canonical, non-local URLs up to the limit; stores and logs only when something was added. */
export function mergeKnownServers(candidates: readonly unknown[]): void {
  const list = getKnownServers();
  const seen = new Set(list);
  let added = false;
  for (const candidate of candidates) {
    if (list.length >= MAX_KNOWN_SERVERS) break;
    const canonical = normaliseServerUrl(candidate);
    if (canonical === null || isLocalServerUrl(canonical) || seen.has(canonical)) continue;
    list.push(canonical);
    seen.add(canonical);
    added = true;
  }
  if (!added) return;
  const first = list[0];
  writeStored(KNOWN_SERVERS_KEY, JSON.stringify(list.filter((url) => url !== first)));
  log.discovery.info(`known servers: ${list.length} total`);
  knownServersChanged.notify();
}

export function clearKnownServers(): void {
  removeStored(KNOWN_SERVERS_KEY);
  knownServersChanged.notify();
}

export function getPreferredServer(): string | null {
  return readStored(PREFERRED_SERVER_KEY);
}

export function setPreferredServer(url: string): void {
  const canonical = normaliseServerUrl(url);
  if (canonical === null) {
    log.discovery.warn("invalid preferred server url");
    return;
  }
  writeStored(PREFERRED_SERVER_KEY, canonical);
}

export function clearPreferredServer(): void {
  removeStored(PREFERRED_SERVER_KEY);
}
