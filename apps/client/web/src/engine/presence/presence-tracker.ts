import { log } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";

export type PresenceStatus = "online" | "away";
export type PeerPresence = PresenceStatus | "offline";

export const AWAY_AFTER_MS = 300_000;
export const ACTIVITY_CHECK_MS = 30_000;
/** Peers whose status is kept; past it the earliest recorded goes, so a flood of ids stays bounded. */
export const MAX_PEER_PRESENCE = 500;

const ACTIVITY_EVENTS = ["pointermove", "pointerdown", "keydown", "touchstart", "scroll", "focus"] as const;

/** The window facilities activity tracking uses; the page's window in the app. */
export type ActivityTarget = Pick<Window, "addEventListener" | "removeEventListener">;

/**
 * The local user's online or away state from input activity, and what peers announced of theirs.
 * One notifier covers the local state and the peers' statuses.
 */
export class PresenceTracker {
  readonly changes = new ChangeNotifier();
  private local: PresenceStatus = "online";
  private lastActivity = Date.now();
  private readonly peers = new Map<string, PresenceStatus>();
  private readonly bots = new Map<string, boolean>();
  private readonly localListeners = new Set<(status: PresenceStatus) => void>();
  private removeTracking: (() => void) | null = null;

  getLocalPresence(): PresenceStatus {
    return this.local;
  }

  /** Returns the function that unsubscribes. */
  onLocalPresenceChange(callback: (status: PresenceStatus) => void): () => void {
    this.localListeners.add(callback);
    return () => this.localListeners.delete(callback);
  }

  /** Listens for input on the target and checks for inactivity; returns the removal. A second call does nothing. */
  installActivityTracking(target: ActivityTarget = window): () => void {
    if (this.removeTracking) return () => undefined;
    const onActivity = () => {
      this.lastActivity = Date.now();
      if (this.local !== "online") this.setLocal("online");
    };
    for (const name of ACTIVITY_EVENTS) target.addEventListener(name, onActivity, { passive: true });
    const timer = setInterval(() => this.checkInactivity(), ACTIVITY_CHECK_MS);
    const remove = () => {
      for (const name of ACTIVITY_EVENTS) target.removeEventListener(name, onActivity);
      clearInterval(timer);
      if (this.removeTracking === remove) this.removeTracking = null;
    };
    this.removeTracking = remove;
    return remove;
  }

  setPeerPresence(peerId: string, status: PresenceStatus, isBot?: boolean): void {
    if (isBot !== undefined) this.bots.set(peerId, isBot);
    if (this.peers.get(peerId) === status) return;
    this.peers.set(peerId, status); // an update keeps the peer's place in the eviction order
    if (this.peers.size > MAX_PEER_PRESENCE) {
      const oldest = this.peers.keys().next().value;
      if (oldest !== undefined) this.peers.delete(oldest);
    }
    this.changes.notify();
  }

  clearPeerPresence(peerId: string): void {
    if (this.peers.delete(peerId)) this.changes.notify();
  }

  recordedPresence(peerId: string): PresenceStatus | undefined {
    return this.peers.get(peerId);
  }

  isBotPeer(peerId: string): boolean {
    return this.bots.get(peerId) === true;
  }

  private checkInactivity(): void {
    if (this.local === "online" && Date.now() - this.lastActivity >= AWAY_AFTER_MS) {
      this.setLocal("away");
      log.webrtc.info("presence: local status → away");
    }
  }

  private setLocal(status: PresenceStatus): void {
    this.local = status;
    this.changes.notify();
    for (const listener of [...this.localListeners]) listener(status);
  }
}

/**
 * How a peer reads: offline unless its link is open or the network map lists it; then what it
 * announced, or online when it announced nothing.
 */
export function peerPresence(recorded: PresenceStatus | undefined, reachable: boolean): PeerPresence {
  return reachable ? (recorded ?? "online") : "offline";
}

export const presenceTracker = new PresenceTracker();
