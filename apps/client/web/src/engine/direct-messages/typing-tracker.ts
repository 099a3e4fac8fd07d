/** How long a peer stays shown as typing after its last "typing" true. */
export const TYPING_TIMEOUT_MS = 3000;

/**
 * The peers shown as typing. A peer leaves the set when it says it stopped, after the time-out
 * without a new "typing", or when its link closes. Every change publishes a fresh set.
 */
export class TypingTracker {
  private typing: ReadonlySet<string> = new Set();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(
    private readonly onChange: () => void,
    private readonly timeoutMs = TYPING_TIMEOUT_MS,
  ) {}

  handleTyping(peerId: string, isTyping: boolean): void {
    this.cancelTimer(peerId);
    if (!isTyping) {
      this.remove(peerId);
      return;
    }
    this.timers.set(
      peerId,
      setTimeout(() => {
        this.timers.delete(peerId);
        this.remove(peerId);
      }, this.timeoutMs),
    );
    if (!this.typing.has(peerId)) this.publish(new Set(this.typing).add(peerId));
  }

  clearPeer(peerId: string): void {
    this.cancelTimer(peerId);
    this.remove(peerId);
  }

  getTypingPeers(): ReadonlySet<string> {
    return this.typing;
  }

  /** Cancels every timer; nobody is shown typing once the engine is gone. */
  destroy(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    if (this.typing.size > 0) this.publish(new Set());
  }

  private cancelTimer(peerId: string): void {
    const timer = this.timers.get(peerId);
    if (timer === undefined) return;
    clearTimeout(timer);
    this.timers.delete(peerId);
  }

  private remove(peerId: string): void {
    if (!this.typing.has(peerId)) return;
    const next = new Set(this.typing);
    next.delete(peerId);
    this.publish(next);
  }

  private publish(next: ReadonlySet<string>): void {
    this.typing = next;
    this.onChange();
  }
}
