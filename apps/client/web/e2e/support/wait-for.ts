export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Polls until the check holds; the failure names what was awaited, the last value seen and any hint. */
export async function waitFor<T>(
  what: string,
  read: () => Promise<T>,
  check: (value: T) => boolean,
  timeoutMs = 30_000,
  hint = "",
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: T = await read();
  while (!check(last)) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last seen ${JSON.stringify(last)}${hint}`);
    await sleep(200);
    last = await read();
  }
  return last;
}
