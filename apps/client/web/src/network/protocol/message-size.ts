import { MAX_MESSAGE_SIZE } from "./limits";

/** True when the text is too long in UTF-16 code units or in UTF-8 bytes. */
export function exceedsMessageSize(text: string, limit: number = MAX_MESSAGE_SIZE): boolean {
  if (text.length > limit) return true;
  // No UTF-16 unit needs more than 3 bytes, so short texts cannot exceed the byte limit.
  if (text.length * 3 <= limit) return false;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3; // lone surrogates encode as U+FFFD, 3 bytes
    if (bytes > limit) return true;
  }
  return false;
}
