/**
 * How far a paced send may run ahead of the receiver: chunk i goes out only while i < acked + size,
 * `acked` being the first chunk the receiver has not yet stored. The receiver sizes the window to what
 * it can queue, so it never has to drop a chunk; each acknowledgement lets the send go on at once.
 */
export class SendWindow {
  private acked: number;
  private waiting: { index: number; wake(open: boolean): void } | null = null;
  private closed = false;

  constructor(
    readonly size: number,
    startChunk: number,
  ) {
    this.acked = startChunk;
  }

  /** The receiver holds every chunk below `nextChunk`; older or repeated acknowledgements change nothing. */
  ack(nextChunk: number): void {
    if (nextChunk <= this.acked) return;
    this.acked = nextChunk;
    if (this.waiting && this.admits(this.waiting.index)) this.release(true);
  }

  /** Resolves true once chunk `index` may go out, false when the window was closed meanwhile. */
  waitFor(index: number): Promise<boolean> {
    if (this.closed) return Promise.resolve(false);
    if (this.admits(index)) return Promise.resolve(true);
    this.release(false); // one send per window; a stale waiter must not hang
    return new Promise((wake) => (this.waiting = { index, wake }));
  }

  /** The send ended (link closed, superseded): whoever waits goes on and finds it over. */
  close(): void {
    this.closed = true;
    this.release(false);
  }

  private admits(index: number): boolean {
    return index < this.acked + this.size;
  }

  private release(open: boolean): void {
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.wake(open);
  }
}
