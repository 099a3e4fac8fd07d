interface Watched {
  lastTouch: number;
  timer: ReturnType<typeof setTimeout>;
}

/**
 * Calls `onStall` for a key once `timeoutMs` passed without a `touch` of it. A touch only notes the
 * time and the timer, when it runs out early, waits for the rest: a transfer's thousands of chunks
 * cost a timer each minute, not one each.
 */
export class StallWatch {
  private readonly watched = new Map<string, Watched>();

  constructor(
    private readonly timeoutMs: number,
    private readonly onStall: (key: string) => void,
  ) {}

  touch(key: string): void {
    const watched = this.watched.get(key);
    if (watched) watched.lastTouch = performance.now();
    else this.watched.set(key, { lastTouch: performance.now(), timer: this.wake(key, this.timeoutMs) });
  }

  stop(key: string): void {
    clearTimeout(this.watched.get(key)?.timer);
    this.watched.delete(key);
  }

  stopAll(): void {
    for (const key of [...this.watched.keys()]) this.stop(key);
  }

  private wake(key: string, afterMs: number): ReturnType<typeof setTimeout> {
    return setTimeout(() => {
      const watched = this.watched.get(key);
      if (!watched) return;
      const left = watched.lastTouch + this.timeoutMs - performance.now();
      if (left > 0) {
        watched.timer = this.wake(key, left);
        return;
      }
      this.watched.delete(key);
      this.onStall(key);
    }, afterMs);
  }
}
