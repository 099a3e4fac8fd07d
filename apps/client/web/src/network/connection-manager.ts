import type { PacedChannel, PacedLinks } from "./peer-channel";
import { PeerLink, type PeerLinkHandlers, type SendSignal, type SendStatus } from "./peer-link";
import { RetryScheduler } from "./retry-scheduler";

/** What the registry needs of a link; the real one is PeerLink, tests use a stand-in. */
export interface ManagedLink {
  readonly remotePeerId: string;
  readonly isOpen: boolean;
  readonly isAlive: boolean;
  send(text: string): SendStatus;
  /** Resolves once the send queue is back under the high-water mark, or the channel is gone. */
  waitForDrain(): Promise<void>;
  close(): void;
}

export type LinkFactory<L extends ManagedLink> = (peerId: string, sendSignal: SendSignal, handlers: PeerLinkHandlers) => L;

/** The registry of links by peer id, with the retry scheduler and the peers we closed ourselves. */
export class ConnectionManager<L extends ManagedLink = PeerLink> implements PacedLinks {
  readonly retryScheduler: RetryScheduler;
  private readonly connections = new Map<string, L>();
  private readonly explicitlyClosed = new Set<string>();

  constructor(
    private readonly onConnectionsChanged: () => void,
    private readonly createLink: LinkFactory<L>,
    retryScheduler: RetryScheduler = new RetryScheduler(),
  ) {
    this.retryScheduler = retryScheduler;
  }

  /** Returns the live link (keeping its first callbacks) or replaces a dead one with a new link. */
  getOrCreate(peerId: string, sendSignal: SendSignal, handlers: PeerLinkHandlers): L {
    const existing = this.connections.get(peerId);
    if (existing?.isAlive) return existing;
    existing?.close();
    const link = this.createLink(peerId, sendSignal, handlers);
    this.connections.set(peerId, link);
    return link;
  }

  get(peerId: string): L | undefined {
    return this.connections.get(peerId);
  }

  /** Forgets the link without closing it. */
  delete(peerId: string): void {
    this.connections.delete(peerId);
  }

  values(): IterableIterator<L> {
    return this.connections.values();
  }

  /** The peer left: mark it so its close is never retried, then close without onClose. */
  closeAndRemove(peerId: string): void {
    const link = this.connections.get(peerId);
    if (!link) return;
    this.explicitlyClosed.add(peerId);
    this.retryScheduler.cancel(peerId);
    link.close();
    this.connections.delete(peerId);
  }

  closeAll(): void {
    for (const link of this.connections.values()) link.close();
    this.connections.clear();
    this.retryScheduler.cancelAll();
    this.explicitlyClosed.clear();
  }

  wasExplicitlyClosed(peerId: string): boolean {
    return this.explicitlyClosed.has(peerId);
  }

  clearExplicitClose(peerId: string): void {
    this.explicitlyClosed.delete(peerId);
  }

  getConnectedPeerIds(): Set<string> {
    const ids = new Set<string>();
    for (const [peerId, link] of this.connections) if (link.isOpen) ids.add(peerId);
    return ids;
  }

  isReconnecting(peerId: string): boolean {
    return this.retryScheduler.isRetrying(peerId);
  }

  getReconnectingPeerIds(): Set<string> {
    return this.retryScheduler.getRetryingPeerIds();
  }

  notifyConnectionsChanged(): void {
    this.onConnectionsChanged();
  }

  /** True when the text was handed to an open channel, even if sending it then threw. */
  sendTo(peerId: string, text: string): boolean {
    const link = this.connections.get(peerId);
    if (!link?.isOpen) return false;
    link.send(text);
    return true;
  }

  channelTo(peerId: string): PacedChannel {
    const isOpen = () => this.connections.get(peerId)?.isOpen ?? false;
    return {
      peerId,
      get isOpen() {
        return isOpen();
      },
      send: (text) => this.sendTo(peerId, text),
      trySend: (text) => {
        const link = this.connections.get(peerId);
        return link?.isOpen ? link.send(text) : "dropped";
      },
      waitForDrain: () => this.connections.get(peerId)?.waitForDrain() ?? Promise.resolve(),
    };
  }
}
