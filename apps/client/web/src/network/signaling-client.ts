import { log } from "../diagnostics/logger";
import { getDeviceId } from "./device-id";
import { getKnownServers, getPreferredServer } from "./known-servers";
import {
  readList,
  readPeerInfo,
  readSignalPayload,
  readTopology,
  type GeoPoint,
  type IceServerDescription,
  type NetworkTopology,
  type PeerInfo,
  type SignalPayload,
} from "./signaling-types";
import { readIceServers } from "./ice-server-list";
import { isRecord } from "./protocol/fields";

export interface SignalingHandlers {
  onConnected?: (serverUrl: string) => void;
  onDisconnected?: () => void;
  onReconnecting?: (attempt: number) => void;
  onPeerList?: (peers: PeerInfo[]) => void;
  onPeerJoined?: (peer: PeerInfo) => void;
  onPeerLeft?: (peerId: string) => void;
  onSignal?: (fromPeerId: string, payload: SignalPayload) => void;
  onChallenge?: (nonce: string) => void;
  onNetworkMap?: (topology: NetworkTopology) => void;
  onIceServers?: (servers: IceServerDescription[]) => void;
}

/** The part of the browser WebSocket the client uses; tests supply their own. */
export interface SignalingSocket {
  readonly readyState: number;
  onopen: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  send(data: string): void;
  close(): void;
}

export type SocketFactory = (url: string) => SignalingSocket;

const SOCKET_OPEN = 1;
/** Server ping period (30000 ms) plus 10000 ms of grace. */
export const HEARTBEAT_TIMEOUT_MS = 40_000;
/** Frames are bounded both ways, in characters of the JSON text. */
export const MAX_SIGNALING_MESSAGE_LENGTH = 65_536;
const RECONNECT_BASE_MS = 1000;
const RECONNECT_MAX_MS = 30_000;
const RECONNECT_JITTER_MS = 500;

/** Delay before reconnect attempt n (from 1): doubling from 1000 ms up to 30000 ms, plus 0-499 ms. */
export function reconnectDelay(attempt: number, random: () => number = Math.random): number {
  const base = Math.min(RECONNECT_MAX_MS, RECONNECT_BASE_MS * 2 ** (attempt - 1));
  return base + Math.floor(random() * RECONNECT_JITTER_MS);
}

const defaultSocketFactory: SocketFactory = (url) => new WebSocket(url);

type ServerMessage = Record<string, unknown>;

export class SignalingClient {
  private ws: SignalingSocket | null = null;
  private heartbeatTimeout: ReturnType<typeof setTimeout> | null = null;
  private reconnectTimeout: ReturnType<typeof setTimeout> | null = null;
  private shouldReconnect = false;
  private reconnectAttempt = 0;
  private serverIndex = 0;
  private currentServerUrl = "";
  private targetUrl: string | null = null;
  /** The nonce of the latest challenge on the current socket; a late signature for another is dropped. */
  private pendingChallenge: string | null = null;
  /** The socket a renaming replaced; kept until the new registration is welcomed, so no relayed signal is lost. */
  private retiring: SignalingSocket | null = null;

  constructor(
    private readonly peerId: string,
    private displayName: string,
    private readonly handlers: SignalingHandlers,
    private geo: GeoPoint | null = null,
    private readonly createSocket: SocketFactory = defaultSocketFactory,
    private readonly random: () => number = Math.random,
  ) {}

  get serverUrl(): string {
    return this.currentServerUrl;
  }

  get isOpen(): boolean {
    return this.ws?.readyState === SOCKET_OPEN;
  }

  connect(): void {
    this.shouldReconnect = true;
    this.clearReconnect();
    if (this.ws) return; // a live socket is only ever replaced by connectToServer
    const servers = getKnownServers();
    if (this.targetUrl === null && servers.length === 0) {
      log.discovery.warn("no server URLs available, skipping connection");
      return;
    }
    const url = this.chooseServer(servers);
    this.currentServerUrl = url;
    log.discovery.info(`connecting to ${url}`);
    this.armHeartbeat(); // armed at once so that a socket that never opens is given up too
    let socket: SignalingSocket;
    try {
      socket = this.createSocket(url);
    } catch (error) {
      // A URL the browser refuses behaves like a connection that closed at once.
      log.discovery.warn("failed to open signaling socket:", error);
      this.handleClose();
      return;
    }
    this.attach(socket);
  }

  disconnect(): void {
    this.shouldReconnect = false;
    this.clearTimers();
    this.closeRetiring();
    this.ws?.close();
  }

  /**
   * The name sent in "register". A registration already made is made again on a fresh socket to the
   * same server: the server lets a device's new registration replace its old one without peers seeing
   * it leave, so links stay up while they learn the new name.
   */
  updateDisplayName(name: string): void {
    if (name === this.displayName) return;
    this.displayName = name;
    const current = this.ws;
    if (!current || current.readyState !== SOCKET_OPEN) return; // the next "register" carries the new name
    this.closeRetiring();
    current.onclose = null;
    current.onerror = null;
    this.retiring = current;
    this.ws = null;
    this.targetUrl = this.currentServerUrl;
    this.clearTimers();
    this.connect();
  }

  connectToServer(url: string): void {
    this.targetUrl = url;
    this.closeRetiring();
    this.abandonSocket();
    this.clearTimers();
    this.connect();
  }

  updateGeo(geo: GeoPoint | null): void {
    this.geo = geo;
    if (geo && this.isOpen) this.send({ type: "geo-update", geo });
  }

  /** With the nonce given, the signature is sent only while that challenge is still the current one. */
  sendChallengeResponse(signature: string, nonce?: string): void {
    if (nonce !== undefined && nonce !== this.pendingChallenge) return;
    this.send({ type: "challenge-response", signature });
  }

  sendSignal(targetPeerId: string, payload: SignalPayload): void {
    this.send({ type: "signal", targetPeerId, payload });
  }

  /** No outgoing queue: a message sent while the socket is not open is dropped. */
  send(message: { type: string } & Record<string, unknown>): void {
    const socket = this.ws;
    if (!socket || socket.readyState !== SOCKET_OPEN) return;
    const text = JSON.stringify(message);
    if (text.length > MAX_SIGNALING_MESSAGE_LENGTH) {
      log.discovery.warn("outgoing signaling message too large, dropping");
      return;
    }
    socket.send(text);
  }

  private chooseServer(servers: string[]): string {
    if (this.targetUrl !== null) {
      const target = this.targetUrl;
      this.targetUrl = null;
      return target;
    }
    if (this.serverIndex === 0) {
      const preferred = getPreferredServer();
      if (preferred !== null && servers.includes(preferred)) return preferred;
      return servers[0] as string;
    }
    return servers[this.serverIndex % servers.length] as string;
  }

  private attach(socket: SignalingSocket): void {
    this.ws = socket;
    this.pendingChallenge = null;
    socket.onopen = () => this.handleOpen();
    socket.onmessage = (event) => this.handleFrame(event.data);
    socket.onclose = () => {
      if (this.ws === socket) this.handleClose();
    };
    // Errors need no handler of their own: the close event that follows does the work.
  }

  /** Forgets the current socket without letting its close lead to onDisconnected or a reconnect. */
  private abandonSocket(): void {
    const socket = this.ws;
    if (!socket) return;
    this.ws = null;
    socket.onopen = null;
    socket.onmessage = null;
    socket.onclose = null;
    socket.onerror = null;
    socket.close();
  }

  private handleOpen(): void {
    this.reconnectAttempt = 0;
    this.serverIndex = 0;
    const register: Record<string, unknown> & { type: string } = {
      type: "register",
      peerId: this.peerId,
      displayName: this.displayName,
      deviceId: getDeviceId(),
    };
    if (this.geo) register.geo = this.geo;
    this.send(register);
    this.handlers.onConnected?.(this.currentServerUrl);
  }

  private closeRetiring(): void {
    const socket = this.retiring;
    if (!socket) return;
    this.retiring = null;
    socket.onmessage = null;
    socket.close();
  }

  private handleClose(): void {
    this.clearTimers();
    this.closeRetiring();
    this.ws = null;
    this.pendingChallenge = null;
    this.handlers.onDisconnected?.();
    if (!this.shouldReconnect) return;
    this.reconnectAttempt += 1;
    const attempt = this.reconnectAttempt;
    const servers = getKnownServers();
    const last = Math.max(0, servers.indexOf(this.currentServerUrl));
    // The offset grows from the server used last, so successive attempts walk the whole list.
    this.serverIndex = servers.length > 0 ? (last + attempt - 1) % servers.length : 0;
    log.discovery.info(`will try ${servers[this.serverIndex] ?? this.currentServerUrl} (attempt #${attempt})`);
    this.handlers.onReconnecting?.(attempt);
    this.reconnectTimeout = setTimeout(() => {
      this.reconnectTimeout = null;
      this.connect();
    }, reconnectDelay(attempt, this.random));
  }

  private handleHeartbeatTimeout(): void {
    log.discovery.warn("heartbeat timeout, closing");
    // A dead server may never finish the closing handshake; do not wait for its close event.
    this.abandonSocket();
    this.handleClose();
  }

  private armHeartbeat(): void {
    if (this.heartbeatTimeout !== null) clearTimeout(this.heartbeatTimeout);
    this.heartbeatTimeout = setTimeout(() => {
      this.heartbeatTimeout = null;
      this.handleHeartbeatTimeout();
    }, HEARTBEAT_TIMEOUT_MS);
  }

  private clearReconnect(): void {
    if (this.reconnectTimeout !== null) clearTimeout(this.reconnectTimeout);
    this.reconnectTimeout = null;
  }

  private clearTimers(): void {
    this.clearReconnect();
    if (this.heartbeatTimeout !== null) clearTimeout(this.heartbeatTimeout);
    this.heartbeatTimeout = null;
  }

  private handleFrame(data: unknown): void {
    if (typeof data !== "string") return;
    if (data.length > MAX_SIGNALING_MESSAGE_LENGTH) {
      log.discovery.warn("rejected oversized signaling message");
      return;
    }
    let message: unknown;
    try {
      message = JSON.parse(data);
    } catch (error) {
      log.discovery.error("failed to parse server message:", error);
      return;
    }
    if (isRecord(message)) {
      this.dispatch(message);
    }
  }

  private dispatch(message: ServerMessage): void {
    const h = this.handlers;
    switch (message.type) {
      case "peer-list": {
        const raw = message.peers;
        if (!Array.isArray(raw) || raw.length > 5000) return log.discovery.warn("invalid peer-list payload");
        const peers = readList(raw, readPeerInfo);
        if (!peers) return log.discovery.warn("invalid peer-list entries");
        // The welcome of a verified registration: a socket it replaced has been let go by the server.
        this.closeRetiring();
        return h.onPeerList?.(peers);
      }
      case "peer-joined": {
        const peer = readPeerInfo(message.peer);
        if (!peer) return log.discovery.warn("invalid peer-joined payload");
        return h.onPeerJoined?.(peer);
      }
      case "peer-left":
        if (typeof message.peerId !== "string") return log.discovery.warn("invalid peer-left payload");
        return h.onPeerLeft?.(message.peerId);
      case "signal": {
        const payload = readSignalPayload(message.payload);
        if (typeof message.fromPeerId !== "string" || !payload) return log.discovery.warn("invalid signal payload");
        return h.onSignal?.(message.fromPeerId, payload);
      }
      case "challenge":
        if (typeof message.nonce !== "string") return log.discovery.warn("invalid challenge payload");
        this.pendingChallenge = message.nonce;
        return h.onChallenge?.(message.nonce);
      case "ping":
        this.send({ type: "pong" });
        return this.armHeartbeat();
      case "network-map": {
        const topology = readTopology(message.topology);
        if (!topology) return log.discovery.warn("invalid network-map payload");
        return h.onNetworkMap?.(topology);
      }
      case "ice-servers": {
        const servers = readIceServers(message.servers);
        if (servers) h.onIceServers?.(servers);
        return;
      }
      case "error":
        if (typeof message.message === "string") log.discovery.error(message.message);
        return;
      default:
        return;
    }
  }
}
