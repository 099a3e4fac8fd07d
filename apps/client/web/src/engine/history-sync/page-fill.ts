/**
 * Chromium refuses a data-channel message over 256 KiB (it offers a=max-message-size:262144 and `send`
 * throws), far below the protocol's own bound, so every page of history is cut to fit it.
 */
export const MAX_CHANNEL_MESSAGE_BYTES = 262_144;

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

/** The bytes left for a page's list in a message that is `envelope` with that list empty. */
export function listBudget(envelope: string): number {
  return MAX_CHANNEL_MESSAGE_BYTES - utf8Length(envelope);
}

export interface PageLimits {
  maxCount: number;
  maxBytes: number;
}

export interface Page<T> {
  items: T[];
  /** The page stopped at an item that did not fit: items remain for a later page. */
  full: boolean;
  /** Items larger than any page could carry, left out. */
  skipped: number;
}

/**
 * The longest run of items, in order, within the limits; each item counts as its JSON text and a
 * separating comma. An item that could never fit a page is passed over instead of stopping the page
 * for good. Reads only as many items as the page takes, plus the one that does not fit.
 */
export function fillPage<T>(items: Iterable<T>, limits: PageLimits): Page<T> {
  const page: Page<T> = { items: [], full: false, skipped: 0 };
  let bytes = 0;
  for (const item of items) {
    const size = utf8Length(JSON.stringify(item)) + 1;
    if (size > limits.maxBytes) {
      page.skipped += 1;
      continue;
    }
    if (page.items.length === limits.maxCount || bytes + size > limits.maxBytes) {
      page.full = true;
      break;
    }
    page.items.push(item);
    bytes += size;
  }
  return page;
}
