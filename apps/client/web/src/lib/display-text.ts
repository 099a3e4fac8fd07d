/** Longest name shown for a peer; names come from the network and must not take over a view. */
export const MAX_SHOWN_NAME_LENGTH = 50;

// Control characters and the bidirectional overrides that could reorder what follows a name.
const UNSHOWABLE = /[\p{Cc}\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

/** A name from an untrusted source as it may be shown: no control characters, trimmed, bounded. */
export function displayText(name: string, max = MAX_SHOWN_NAME_LENGTH): string {
  const clean = name.replace(UNSHOWABLE, "").trim();
  const characters = Array.from(clean);
  return characters.length > max ? characters.slice(0, max).join("") : clean;
}
