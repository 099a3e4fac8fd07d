import { log, peer8 } from "../diagnostics/logger";
import { getIceServers } from "./ice-server-list";
import type { SignalPayload } from "./signaling-types";

export type CloseReason = "ice-failed" | "ice-timeout" | "data-channel-error";

export interface PeerLinkHandlers {
  onOpen?: () => void | Promise<void>;
  onClose?: (reason: CloseReason | null) => void;
  onMessage?: (data: string) => void;
  onTrack?: (event: RTCTrackEvent) => void;
}

export type SendSignal = (payload: SignalPayload) => void;

/** "backpressure": queued, but the sender should wait for `waitForDrain` before sending more. */
export type SendStatus = "sent" | "backpressure" | "dropped";

/**
 * Queued bytes above which senders should pause. Chromium's send buffer is about 16 MiB and a
 * send beyond it throws, so bulk senders wait well below that.
 */
export const SEND_HIGH_WATER_BYTES = 1024 * 1024;

export interface PeerLinkOptions {
  /** Decides who yields when offers cross; without it the link compares the two offers. */
  localPeerId?: string;
}

/** Restarts allowed after "failed" without ICE connecting in between. */
export const MAX_ICE_RESTARTS = 2;
/** The data channel must open within this time after an offer or answer. */
export const ICE_TIMEOUT_MS = 30_000;
/** The longest a yielding side waits for its own candidate gathering before rolling its offer back. */
export const GATHERING_WAIT_MS = 3000;

/**
 * One WebRTC connection to one remote peer with the single "data" channel that carries every peer message.
 * Negotiation steps run one after another on a per-link queue, so a remote offer is never applied in the
 * middle of our own offer and candidates follow the description they belong to.
 */
export class PeerLink {
  readonly pc: RTCPeerConnection;
  /** The channel the link sends on: the first to open, or the latest made while none is open. */
  dataChannel: RTCDataChannel | null = null;
  iceRestartCount = 0;
  closeReason: CloseReason | null = null;
  private iceTimer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;
  /** Every channel of this connection; crossing or repeated offers can leave more than one. */
  private readonly channels = new Set<RTCDataChannel>();
  private opened = false;
  private queue: Promise<unknown> = Promise.resolve();
  /** The SDP of the offer we last sent; compared with a crossing offer to pick who yields. */
  private sentOfferSdp = "";
  /** Set while a crossing offer was refused, so its candidates are dropped quietly. */
  private ignoringOffer = false;
  private readonly localPeerId: string | undefined;

  constructor(
    readonly remotePeerId: string,
    private readonly sendSignal: SendSignal,
    private readonly handlers: PeerLinkHandlers = {},
    options: PeerLinkOptions = {},
  ) {
    this.localPeerId = options.localPeerId;
    const iceServers = getIceServers();
    this.pc = new RTCPeerConnection(iceServers.length > 0 ? { iceServers } : {});
    this.attachConnectionHandlers();
  }

  get isOpen(): boolean {
    return this.dataChannel?.readyState === "open";
  }

  get isAlive(): boolean {
    const state = this.pc.connectionState;
    return !this.closed && state !== "closed" && state !== "failed";
  }

  createOffer(): Promise<void> {
    return this.enqueue(async () => {
      // A repeated offer reuses a channel still on its way instead of stacking another one.
      const usable = this.dataChannel?.readyState === "connecting" || this.dataChannel?.readyState === "open";
      if (!usable) this.setupDataChannel(this.pc.createDataChannel("data", { ordered: true }));
      const offer = await this.pc.createOffer();
      await this.pc.setLocalDescription(offer);
      this.sendOffer(offer.sdp ?? "");
      this.armIceTimer();
    });
  }

  /** Applies an offer (and answers it), an answer or a candidate; failures reach the caller. */
  handleSignal(payload: SignalPayload): Promise<void> {
    return this.enqueue(async () => {
      switch (payload.type) {
        case "offer":
          return this.acceptOffer(payload.sdp);
        case "answer":
          return this.pc.setRemoteDescription({ type: "answer", sdp: payload.sdp });
        case "ice-candidate":
          try {
            await this.pc.addIceCandidate({
              candidate: payload.candidate,
              sdpMid: payload.sdpMid,
              sdpMLineIndex: payload.sdpMLineIndex,
            });
          } catch (error) {
            if (!this.ignoringOffer) throw error;
          }
      }
    });
  }

  /** Failures are logged here; callers that need to know read the status or test isOpen first. */
  send(text: string): SendStatus {
    const channel = this.dataChannel;
    if (channel?.readyState !== "open") {
      log.webrtc.warn(`send failed to ${peer8(this.remotePeerId)} — data channel state: ${channel?.readyState ?? "null"}`);
      return "dropped";
    }
    try {
      channel.send(text);
    } catch (error) {
      log.webrtc.warn(`send threw for ${peer8(this.remotePeerId)}:`, error);
      return "dropped";
    }
    return channel.bufferedAmount > SEND_HIGH_WATER_BYTES ? "backpressure" : "sent";
  }

  /** Resolves once the queue is back under the high-water mark, or the channel is gone. */
  waitForDrain(): Promise<void> {
    const channel = this.dataChannel;
    if (channel?.readyState !== "open" || channel.bufferedAmount <= SEND_HIGH_WATER_BYTES) return Promise.resolve();
    channel.bufferedAmountLowThreshold = SEND_HIGH_WATER_BYTES;
    return new Promise((resolve) => {
      const done = () => {
        channel.removeEventListener("bufferedamountlow", done);
        channel.removeEventListener("close", done);
        resolve();
      };
      channel.addEventListener("bufferedamountlow", done);
      channel.addEventListener("close", done);
    });
  }

  addTrack(track: MediaStreamTrack, ...streams: MediaStream[]): RTCRtpSender {
    return this.pc.addTrack(track, ...streams);
  }

  removeTrack(sender: RTCRtpSender): void {
    this.pc.removeTrack(sender);
  }

  /** A new offer after tracks changed; the ICE timer is left alone. */
  renegotiate(): Promise<void> {
    return this.enqueue(async () => {
      const offer = await this.pc.createOffer();
      await this.pc.setLocalDescription(offer);
      this.sendOffer(offer.sdp ?? "");
    });
  }

  /** Tears the link down without calling onClose. */
  close(): void {
    this.closed = true;
    this.clearIceTimer();
    for (const channel of this.channels) {
      detachChannel(channel);
      channel.close();
    }
    this.channels.clear();
    const pc = this.pc;
    pc.onicecandidate = null;
    pc.ontrack = null;
    pc.ondatachannel = null;
    pc.oniceconnectionstatechange = null;
    pc.onnegotiationneeded = null;
    pc.close();
  }

  /** Records the reason, tears down and reports the close once. */
  closeWithReason(reason: CloseReason): void {
    if (this.closed) return;
    this.closeReason = reason;
    this.close();
    this.handlers.onClose?.(reason);
  }

  private enqueue(step: () => Promise<void>): Promise<void> {
    const run = this.queue.then(step);
    this.queue = run.catch(() => undefined);
    return run;
  }

  private async acceptOffer(sdp: string): Promise<void> {
    const crossing = this.pc.signalingState !== "stable";
    if (crossing && !this.yieldsTo(sdp)) {
      // Our own offer stands; the other side yields to it and answers.
      log.webrtc.debug(`offers crossed with ${peer8(this.remotePeerId)} — keeping ours`);
      this.ignoringOffer = true;
      return;
    }
    if (crossing) {
      log.webrtc.debug(`offers crossed with ${peer8(this.remotePeerId)} — taking theirs`);
      await this.gatheringFinished();
      await this.pc.setLocalDescription({ type: "rollback" });
      this.dropUnopenedChannel();
    }
    this.ignoringOffer = false;
    await this.pc.setRemoteDescription({ type: "offer", sdp });
    const answer = await this.pc.createAnswer();
    await this.pc.setLocalDescription(answer);
    this.sendSignal({ type: "answer", sdp: answer.sdp ?? "" });
    this.armIceTimer();
  }

  /**
   * When offers cross, the side with the smaller peer id yields. Two devices of one identity share the
   * id, so they compare the two offers' texts instead: both see the same pair and reach opposite answers.
   * An offer equal to our own is an echo and is never yielded to.
   */
  private yieldsTo(remoteSdp: string): boolean {
    if (this.localPeerId !== undefined && this.localPeerId !== this.remotePeerId) {
      return this.localPeerId < this.remotePeerId;
    }
    return this.sentOfferSdp < remoteSdp;
  }

  private sendOffer(sdp: string): void {
    this.sentOfferSdp = sdp;
    this.sendSignal({ type: "offer", sdp });
  }

  /**
   * Chromium never gathers again on a connection whose offer was rolled back while it was still
   * gathering: the answer that follows then carries no candidates and the link times out.
   */
  private gatheringFinished(): Promise<void> {
    const pc = this.pc;
    if (pc.iceGatheringState === "complete") return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        pc.removeEventListener("icegatheringstatechange", check);
        resolve();
      };
      const check = () => {
        if (pc.iceGatheringState === "complete") done();
      };
      const timer = setTimeout(done, GATHERING_WAIT_MS);
      pc.addEventListener("icegatheringstatechange", check);
    });
  }

  /** The channel made for an offer we withdrew; the remote offer brings its own. */
  private dropUnopenedChannel(): void {
    const channel = this.dataChannel;
    if (!channel || channel.readyState === "open") return;
    detachChannel(channel);
    channel.close();
    this.channels.delete(channel);
    this.dataChannel = null;
  }

  private attachConnectionHandlers(): void {
    const pc = this.pc;
    pc.onicecandidate = (event) => {
      const candidate = event.candidate;
      if (!candidate || candidate.candidate === "") return; // end of gathering is not signalled
      this.sendSignal({
        type: "ice-candidate",
        candidate: candidate.candidate,
        sdpMid: candidate.sdpMid ?? null,
        sdpMLineIndex: candidate.sdpMLineIndex ?? null,
      });
    };
    pc.oniceconnectionstatechange = () => this.handleIceState(pc.iceConnectionState);
    pc.ondatachannel = (event) => this.setupDataChannel(event.channel);
    pc.ontrack = (event) => this.handlers.onTrack?.(event);
  }

  private handleIceState(state: RTCIceConnectionState): void {
    if (state === "connected" || state === "completed") {
      this.clearIceTimer();
      this.iceRestartCount = 0;
      this.closeReason = null;
    } else if (state === "disconnected") {
      this.restartIce();
    } else if (state === "failed") {
      if (this.iceRestartCount < MAX_ICE_RESTARTS) {
        this.restartIce();
      } else {
        log.webrtc.warn(`ICE restart exhausted for ${peer8(this.remotePeerId)} — closing`);
        this.closeWithReason("ice-failed");
      }
    }
  }

  private restartIce(): void {
    this.iceRestartCount += 1;
    log.webrtc.info(`ICE restart attempt ${this.iceRestartCount}/${MAX_ICE_RESTARTS} for ${peer8(this.remotePeerId)}`);
    this.enqueue(async () => {
      const offer = await this.pc.createOffer({ iceRestart: true });
      await this.pc.setLocalDescription(offer);
      this.sendOffer(this.pc.localDescription?.sdp ?? "");
      this.armIceTimer();
    }).catch((error: unknown) => {
      if (this.closed) return;
      log.webrtc.warn(`ICE restart failed for ${peer8(this.remotePeerId)}:`, error);
      this.closeWithReason("ice-failed");
    });
  }

  /**
   * Every channel delivers messages, but only the first to open becomes the link's channel: it alone
   * runs onOpen and reports the close. Both sides may pick different channels after crossing offers
   * and still hear each other, and the open sequence runs once per link.
   */
  private setupDataChannel(channel: RTCDataChannel): void {
    this.channels.add(channel);
    if (!this.opened) this.dataChannel = channel;
    const isCurrent = () => this.dataChannel === channel;
    channel.onopen = () => {
      if (this.opened) return;
      this.opened = true;
      this.dataChannel = channel;
      this.clearIceTimer();
      void this.runOnOpen();
    };
    channel.onclose = () => {
      this.channels.delete(channel);
      if (!isCurrent()) return;
      // The connection goes with its channel: a half-dead connection would keep restarting ICE
      // towards the peer and report a second close later.
      const reason = this.closeReason;
      this.close();
      this.handlers.onClose?.(reason);
    };
    channel.onerror = (event) => {
      log.webrtc.warn(`data channel error for ${peer8(this.remotePeerId)}:`, event);
      if (isCurrent()) this.closeReason ??= "data-channel-error";
    };
    channel.onmessage = (event: MessageEvent) => {
      if (typeof event.data === "string") this.handlers.onMessage?.(event.data);
    };
  }

  private async runOnOpen(): Promise<void> {
    try {
      await this.handlers.onOpen?.();
    } catch (error) {
      log.webrtc.error("onOpen error:", error);
    }
  }

  private armIceTimer(): void {
    this.clearIceTimer();
    this.iceTimer = setTimeout(() => {
      this.iceTimer = null;
      if (this.isOpen) return;
      log.webrtc.warn(`ICE timeout for ${peer8(this.remotePeerId)} — closing`);
      this.closeWithReason("ice-timeout");
    }, ICE_TIMEOUT_MS);
  }

  private clearIceTimer(): void {
    if (this.iceTimer !== null) clearTimeout(this.iceTimer);
    this.iceTimer = null;
  }
}

function detachChannel(channel: RTCDataChannel): void {
  channel.onopen = null;
  channel.onclose = null;
  channel.onerror = null;
  channel.onmessage = null;
}
