const STORAGE_KEY = "quorvale:bridge-token";
const FRAGMENT_PREFIX = "#token=";

/**
 * The per-launch token that opens the host's bridge socket. The launch answer hands it over once, in
 * the fragment of the address it moves on to (a fragment never reaches a server); the page keeps it in
 * its tab's session storage, which browsers keep apart per origin, port included, unlike cookies, and
 * which a reload keeps. The fragment leaves the address bar at once.
 */
export function takeBridgeToken(
  location: Pick<Location, "hash" | "pathname" | "search">,
  storage: Storage,
  history: Pick<History, "replaceState" | "state">,
): string | null {
  if (location.hash.startsWith(FRAGMENT_PREFIX)) {
    storage.setItem(STORAGE_KEY, location.hash.slice(FRAGMENT_PREFIX.length));
    history.replaceState(history.state, "", location.pathname + location.search);
  }
  return storage.getItem(STORAGE_KEY);
}
