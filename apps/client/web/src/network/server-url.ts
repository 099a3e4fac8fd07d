/** Longest server URL accepted; keeps stored lists and log lines bounded. */
const MAX_SERVER_URL_LENGTH = 256;

function parse(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

/** A WebSocket URL of at most 256 characters whose parsed form has a host name. */
export function isValidServerUrl(url: unknown): url is string {
  if (typeof url !== "string" || url.length > MAX_SERVER_URL_LENGTH) return false;
  if (!url.startsWith("ws://") && !url.startsWith("wss://")) return false;
  const parsed = parse(url);
  return parsed !== null && parsed.hostname !== "";
}

/**
 * Scheme, "://" and the lower-cased host (with the port only when it is not the scheme's default).
 * User information, path, query and fragment are dropped; invalid URLs have no canonical form.
 */
export function normaliseServerUrl(url: unknown): string | null {
  if (!isValidServerUrl(url)) return null;
  const parsed = parse(url);
  if (!parsed) return null;
  const scheme = url.startsWith("wss://") ? "wss" : "ws";
  // The URL parser already omits a port equal to the scheme's default (80 for ws, 443 for wss).
  return `${scheme}://${parsed.host.toLowerCase()}`;
}

const PRIVATE_172 = /^172\.(1[6-9]|2[0-9]|3[01])\./;

/** Loopback and private-network hosts; such servers are never learnt from peers or maps. */
export function isLocalServerUrl(url: string): boolean {
  const parsed = parse(url);
  if (!parsed) return false;
  const host = parsed.hostname.toLowerCase();
  return (
    host === "localhost" ||
    host === "127.0.0.1" ||
    host === "[::1]" ||
    host.startsWith("192.168.") ||
    host.startsWith("10.") ||
    PRIVATE_172.test(host)
  );
}
