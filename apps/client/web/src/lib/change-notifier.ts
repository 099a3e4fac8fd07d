export type Subscriber = () => void;

/** A set of subscribers and a version counter; views re-read their store when the version moves. */
export class ChangeNotifier {
  private readonly subscribers = new Set<Subscriber>();
  private currentVersion = 0;

  get version(): number {
    return this.currentVersion;
  }

  /** Returns the function that unsubscribes. */
  subscribe(subscriber: Subscriber): () => void {
    this.subscribers.add(subscriber);
    return () => {
      this.subscribers.delete(subscriber);
    };
  }

  /** The version rises before any subscriber runs, so every subscriber reads the new state. */
  notify(): void {
    this.currentVersion += 1;
    for (const subscriber of [...this.subscribers]) subscriber();
  }
}
