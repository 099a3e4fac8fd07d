import { invoke } from "../bridge/invoke";
import { log, peer8 } from "../diagnostics/logger";
import { metrics } from "../diagnostics/metrics";
import { ChangeNotifier } from "../lib/change-notifier";
import { ConnectionManager, type LinkFactory } from "./connection-manager";
import type { EngineLink } from "./engine-link";
import type { AcceptedContacts, CallHandlers, FeatureRegistry } from "./feature-registry";
import { setIceServers } from "./ice-server-list";
import { mergeKnownServers, setPreferredServer } from "./known-servers";
import { runOpenSequence, sendKnownServers } from "./open-sequence";
import type { MediaLink, PacedLinks, PeerLinks } from "./peer-channel";
import type { PeerLinkHandlers, SendSignal, CloseReason } from "./peer-link";
import { PeerSteps } from "./peer-steps";
import { dispatchPeerMessage, type MessageContext } from "./protocol";
import { SignalingClient, type SignalingHandlers } from "./signaling-client";
import type { GeoPoint, NetworkTopology, PeerInfo, SignalPayload } from "./signaling-types";
import { CLOSE_STEPS, OPEN_STEPS } from "./step-slots";

/** The unlocked identity as `get_identity_info` gives it. */
export interface IdentityInfo {
  public_key: string;
  display_name: string;
  fingerprint: string;
}

/** The signaling operations the layer uses; the real one is SignalingClient. */
export type SignalingPort = Pick<
  SignalingClient,
  "connect" | "disconnect" | "connectToServer" | "sendSignal" | "sendChallengeResponse" | "updateGeo" | "updateDisplayName"
>;

export type SignalingFactory = (
  peerId: string,
  displayName: string,
  handlers: SignalingHandlers,
  geo: GeoPoint | null,
) => SignalingPort;

export interface NetworkLayerOptions<L extends EngineLink> {
  identity: IdentityInfo;
  /** The local X25519 public key (hex); without it no key exchange is sent. */
  localX25519PublicKey: string | null;
  geo?: GeoPoint | null;
  createLink: LinkFactory<L>;
  createSignalingClient?: SignalingFactory;
  /** Signs the local X25519 key (hex) for a key exchange; the native `sign_key_exchange` by default. */
  sign?: (hex: string) => Promise<string>;
  /** Answers a server's challenge nonce (hex); the native `sign_challenge` by default, never `sign`. */
  signChallenge?: (nonceHex: string) => Promise<string>;
}

/** What the views read; a new object after every change. */
export interface NetworkSnapshot {
  connected: boolean;
  reconnectAttempt: number;
  hopping: boolean;
  peers: PeerInfo[];
  identity: IdentityInfo;
  connectedPeerIds: Set<string>;
  reconnectingPeerIds: Set<string>;
  topology: NetworkTopology | null;
  connectedServerUrl: string | null;
  peerVersions: Map<string, string>;
}

declare module "./protocol/message-context" {
  interface MessageContextExtensions {
    // Optional so that contexts built without a network layer (tests of single handlers) stay valid.
    /** The peers' links. */
    connMgr?: PeerLinks;
    /** The peers the server reports online. */
    peers?: PeerInfo[];
    /** Keeps the application version a peer announced until its link closes. */
    recordPeerVersion?(peerId: string, version: string): void;
  }
}

/** First check shortly after each connection, then every 30000 ms while connected. */
const REACHABILITY_DELAY_MS = 500;
const REACHABILITY_INTERVAL_MS = 30_000;

// Test links carry no media; the real PeerLink does.
const isMediaLink = (link: EngineLink): link is EngineLink & MediaLink => "addTrack" in link && "renegotiate" in link;

const NO_ACCEPTED_CONTACTS: AcceptedContacts = { isAcceptedContact: () => false, acceptedContactIds: () => [] };

const signWithIdentity = (hex: string) => invoke<string>("sign_key_exchange", { x25519PublicHex: hex });
const signChallengeWithIdentity = (nonceHex: string) => invoke<string>("sign_challenge", { nonceHex });

const defaultSignalingFactory: SignalingFactory = (peerId, displayName, handlers, geo) =>
  new SignalingClient(peerId, displayName, handlers, geo);

/**
 * The core of the messaging engine: owns the signaling client and the peer links, decides who offers,
 * runs the open sequence and the retry decision on close. What features do is theirs: they fill the
 * open and close steps and handle their peer messages themselves.
 */
export class NetworkLayer<L extends EngineLink = EngineLink> implements FeatureRegistry {
  readonly changes = new ChangeNotifier();
  readonly connMgr: ConnectionManager<L>;
  readonly openSteps = new PeerSteps(OPEN_STEPS);
  readonly closeSteps = new PeerSteps(CLOSE_STEPS);
  identity: IdentityInfo;
  readonly localPeerId: string;
  readonly localX25519PublicKey: string | null;
  readonly sign: (hex: string) => Promise<string>;
  readonly signChallenge: (nonceHex: string) => Promise<string>;
  readonly peerVersions = new Map<string, string>();
  signaling: SignalingPort | null = null;
  connected = false;
  reconnectAttempt = 0;
  hopping = false;
  peers: PeerInfo[] = [];
  topology: NetworkTopology | null = null;
  connectedServerUrl: string | null = null;

  private running = false;
  private acceptedContacts = NO_ACCEPTED_CONTACTS;
  private calls: CallHandlers | null = null;
  private readonly geo: GeoPoint | null;
  private readonly createSignalingClient: SignalingFactory;
  private reachabilityTimer: ReturnType<typeof setTimeout> | null = null;
  private reachabilityInterval: ReturnType<typeof setInterval> | null = null;
  private snapshotCache: { version: number; value: NetworkSnapshot } | null = null;

  constructor(options: NetworkLayerOptions<L>) {
    this.identity = options.identity;
    this.localPeerId = options.identity.public_key;
    this.localX25519PublicKey = options.localX25519PublicKey;
    this.geo = options.geo ?? null;
    this.sign = options.sign ?? signWithIdentity;
    this.signChallenge = options.signChallenge ?? signChallengeWithIdentity;
    this.createSignalingClient = options.createSignalingClient ?? defaultSignalingFactory;
    this.connMgr = new ConnectionManager<L>(() => this.changes.notify(), options.createLink);
    this.openSteps.add("known servers", sendKnownServers);
  }

  get links(): PacedLinks {
    return this.connMgr;
  }

  useAcceptedContacts(contacts: AcceptedContacts): void {
    this.acceptedContacts = contacts;
  }

  useCallHandlers(calls: CallHandlers): void {
    this.calls = calls;
  }

  mediaLinkTo(peerId: string): MediaLink | null {
    const link = this.connMgr.get(peerId);
    return link && isMediaLink(link) ? link : null;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.signaling = this.createSignalingClient(
      this.localPeerId,
      this.identity.display_name,
      this.signalingHandlers(),
      this.geo,
    );
    this.signaling.connect();
    this.reachabilityInterval = setInterval(() => this.checkReachability(), REACHABILITY_INTERVAL_MS);
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.signaling?.disconnect();
    this.connMgr.closeAll();
    if (this.reachabilityTimer !== null) clearTimeout(this.reachabilityTimer);
    if (this.reachabilityInterval !== null) clearInterval(this.reachabilityInterval);
    this.reachabilityTimer = null;
    this.reachabilityInterval = null;
  }

  /** Moves to another server: every link is closed (never retried) and the server becomes preferred. */
  switchNode(url: string): void {
    this.hopping = true;
    this.connMgr.closeAll();
    this.changes.notify();
    this.signaling?.connectToServer(url);
    setPreferredServer(url);
  }

  /** Shown at once in the snapshot; the server learns it through a new registration. */
  setDisplayName(name: string): void {
    if (name === this.identity.display_name) return;
    this.identity = { ...this.identity, display_name: name };
    this.signaling?.updateDisplayName(name);
    this.changes.notify();
  }

  updateGeo(geo: GeoPoint | null): void {
    if (this.running) this.signaling?.updateGeo(geo);
  }

  /** The same object until something changes, so views can compare by identity. */
  snapshot(): NetworkSnapshot {
    const version = this.changes.version;
    if (this.snapshotCache?.version === version) return this.snapshotCache.value;
    const value: NetworkSnapshot = {
      connected: this.connected,
      reconnectAttempt: this.reconnectAttempt,
      hopping: this.hopping,
      peers: this.peers,
      identity: this.identity,
      connectedPeerIds: this.connMgr.getConnectedPeerIds(),
      reconnectingPeerIds: this.connMgr.getReconnectingPeerIds(),
      topology: this.topology,
      connectedServerUrl: this.connectedServerUrl,
      peerVersions: new Map(this.peerVersions),
    };
    this.snapshotCache = { version, value };
    return value;
  }

  isListed(peerId: string): boolean {
    return this.peers.some((peer) => peer.peerId === peerId);
  }

  /** Makes or finds the peer's link, wired to this layer. */
  openLink(peerId: string): L {
    let link: L | undefined;
    const sendSignal: SendSignal = (payload) => this.signaling?.sendSignal(peerId, payload);
    const handlers: PeerLinkHandlers = {
      onOpen: () => runOpenSequence(this, peerId),
      onClose: (reason) => this.handleLinkClosed(peerId, link, reason),
      onMessage: (data) => this.handlePeerMessage(peerId, data),
      onTrack: (event) => this.calls?.handleTrack(peerId, event),
    };
    link = this.connMgr.getOrCreate(peerId, sendSignal, handlers);
    return link;
  }

  /** The context handed to every received message's handler, built afresh so it carries current values. */
  messageContext(): MessageContext {
    return {
      connMgr: this.connMgr,
      peers: this.peers,
      localPeerId: this.localPeerId,
      recordPeerVersion: (peerId, version) => {
        if (!this.connMgr.get(peerId)?.isOpen || this.peerVersions.get(peerId) === version) return;
        this.peerVersions.set(peerId, version);
        this.changes.notify();
      },
      onCallSignal: (peerId, message) => this.calls?.onCallSignal(peerId, message),
    };
  }

  private signalingHandlers(): SignalingHandlers {
    return {
      onChallenge: (nonce) => void this.answerChallenge(nonce),
      onConnected: (url) => this.handleConnected(url),
      onReconnecting: (attempt) => {
        this.reconnectAttempt = attempt;
        this.changes.notify();
      },
      onDisconnected: () => {
        this.connected = false;
        this.changes.notify();
      },
      onPeerList: (peers) => this.handlePeerList(peers),
      onPeerJoined: (peer) => this.handlePeerJoined(peer),
      onPeerLeft: (peerId) => this.handlePeerLeft(peerId),
      onSignal: (from, payload) => this.handleSignal(from, payload),
      onNetworkMap: (topology) => {
        this.topology = topology;
        mergeKnownServers(topology.servers.map((server) => server.url));
        this.changes.notify();
      },
      onIceServers: (servers) => setIceServers(servers),
    };
  }

  private async answerChallenge(nonce: string): Promise<void> {
    try {
      const signature = await this.signChallenge(nonce);
      if (this.running) this.signaling?.sendChallengeResponse(signature, nonce);
    } catch (error) {
      log.auth.error("failed to sign challenge:", error);
    }
  }

  private handleConnected(url: string): void {
    this.connected = true;
    this.reconnectAttempt = 0;
    this.connectedServerUrl = url;
    this.hopping = false;
    this.changes.notify();
    if (this.reachabilityTimer !== null) clearTimeout(this.reachabilityTimer);
    this.reachabilityTimer = setTimeout(() => {
      this.reachabilityTimer = null;
      if (this.running) this.checkReachability();
    }, REACHABILITY_DELAY_MS);
  }

  /** Peer ids compare as plain strings; the greater (or equal) side offers. */
  private offersTo(peerId: string): boolean {
    return this.localPeerId >= peerId;
  }

  /** A link that cannot even be made (the browser refused its configuration) fails like its offer. */
  private offer(peerId: string, failure: string): Promise<void> {
    try {
      return this.openLink(peerId)
        .createOffer()
        .catch((error: unknown) => log.webrtc.error(failure, error));
    } catch (error) {
      log.webrtc.error(failure, error);
      return Promise.resolve();
    }
  }

  private handlePeerList(peers: PeerInfo[]): void {
    this.peers = peers;
    const seen = new Set<string>();
    for (const { peerId } of peers) {
      if (seen.has(peerId)) continue; // two devices of one remote identity share one link
      seen.add(peerId);
      this.connMgr.clearExplicitClose(peerId);
      this.connMgr.retryScheduler.reset(peerId);
      if (this.connMgr.get(peerId)?.isOpen || !this.offersTo(peerId)) continue;
      void this.offer(peerId, "createOffer failed:");
    }
    this.connMgr.notifyConnectionsChanged();
  }

  private handlePeerJoined(peer: PeerInfo): void {
    metrics.increment("connections.opened");
    this.connMgr.clearExplicitClose(peer.peerId);
    this.connMgr.retryScheduler.reset(peer.peerId);
    this.peers = [...this.peers.filter((p) => p.peerId !== peer.peerId), peer];
    if (!this.connMgr.get(peer.peerId) && this.offersTo(peer.peerId)) void this.offer(peer.peerId, "createOffer failed:");
    this.changes.notify();
  }

  private handlePeerLeft(peerId: string): void {
    metrics.increment("connections.closed");
    this.peerVersions.delete(peerId);
    this.peers = this.peers.filter((p) => p.peerId !== peerId);
    if (this.connMgr.get(peerId)) {
      this.connMgr.closeAndRemove(peerId);
      // Closed without onClose, so that it is never retried; the features still forget the peer.
      this.closeSteps.run(this.connMgr.channelTo(peerId));
    } else {
      // A link that dropped just before the leave arrived has a retry that would only cancel itself.
      this.connMgr.retryScheduler.cancel(peerId);
    }
    this.connMgr.notifyConnectionsChanged();
  }

  private handleSignal(from: string, payload: SignalPayload): void {
    // Only an offer starts a link: a late answer or candidate for a link already gone would otherwise
    // leave a link that never opens and blocks the next offer to that peer.
    if (payload.type !== "offer" && !this.connMgr.get(from)) return;
    try {
      this.openLink(from)
        .handleSignal(payload)
        .catch((error: unknown) => log.webrtc.error("handleSignal failed:", error));
    } catch (error) {
      log.webrtc.error("handleSignal failed:", error);
    }
  }

  private handlePeerMessage(peerId: string, data: string): void {
    dispatchPeerMessage(this.messageContext(), peerId, data).catch((error: unknown) =>
      log.webrtc.error("unhandled error in message handler:", error),
    );
  }

  private handleLinkClosed(peerId: string, link: L | undefined, reason: CloseReason | null): void {
    log.webrtc.info(`data channel closed with ${peer8(peerId)}${reason ? ` (${reason})` : ""}`);
    const registered = this.connMgr.get(peerId);
    if (registered && registered !== link) return; // a replaced link; the current one owns the peer's state
    if (registered) this.connMgr.delete(peerId);
    this.connMgr.notifyConnectionsChanged();
    this.peerVersions.delete(peerId);
    this.closeSteps.run(this.connMgr.channelTo(peerId));

    const listed = this.isListed(peerId);
    const contact = this.acceptedContacts.isAcceptedContact(peerId);
    if (this.connMgr.wasExplicitlyClosed(peerId) || !(listed || contact) || !this.signaling) return;
    this.connMgr.retryScheduler.scheduleRetry(peerId, () => this.retry(peerId, listed));
    this.connMgr.notifyConnectionsChanged();
  }

  private async retry(peerId: string, listedAtClose: boolean): Promise<void> {
    const stale = listedAtClose ? !this.isListed(peerId) : !this.acceptedContacts.isAcceptedContact(peerId);
    if (stale || !this.running) {
      this.connMgr.retryScheduler.cancel(peerId);
      this.connMgr.notifyConnectionsChanged();
      return;
    }
    if (listedAtClose) {
      // The retrying side offers whatever the id order; the other side's open cancels its own retry.
      await this.offer(peerId, "retry createOffer failed:");
      return;
    }
    log.webrtc.debug(`contact ${peer8(peerId)} not in topology, waiting for discovery`);
  }

  /** Logs accepted contacts the server does not list and that have no link or retry; changes nothing. */
  checkReachability(): void {
    if (!this.connected) return;
    let unreachable = 0;
    for (const peerId of this.acceptedContacts.acceptedContactIds()) {
      if (this.isListed(peerId) || this.connMgr.get(peerId)?.isOpen || this.connMgr.isReconnecting(peerId)) continue;
      log.webrtc.debug(`contact ${peer8(peerId)} not in topology, waiting for discovery`);
      unreachable += 1;
    }
    if (unreachable > 0) log.webrtc.debug(`${unreachable} contacts not yet reachable via discovery`);
  }
}
