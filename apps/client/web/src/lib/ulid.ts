const CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const TIME_CHARS = 10;
const RANDOM_CHARS = 16;
const MAX_TIME = 2 ** 48 - 1;

/**
 * A standard (not monotonic) ULID: 48-bit millisecond time, then 80 bits from the cryptographic
 * random source. Ids made in the same millisecond order by their random part.
 */
export function ulid(now: number = Date.now()): string {
  if (!Number.isInteger(now) || now < 0 || now > MAX_TIME) throw new RangeError(`ulid time out of range: ${now}`);
  let time = "";
  let rest = now;
  for (let i = 0; i < TIME_CHARS; i++) {
    time = CROCKFORD[rest % 32] + time;
    rest = Math.floor(rest / 32);
  }
  // 16 random bytes, 5 bits used from each: exactly 80 bits, no bias since 256 is a multiple of 32.
  const bytes = crypto.getRandomValues(new Uint8Array(RANDOM_CHARS));
  let random = "";
  for (const byte of bytes) random += CROCKFORD[byte & 31];
  return time + random;
}
