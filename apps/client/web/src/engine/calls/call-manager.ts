import { log, peer8 } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";
import type { MediaLink, PeerLinks } from "../../network/peer-channel";
import type { CallSignalMessage } from "../../network/protocol";
import { wire } from "../../network/protocol/version";
import { botVoiceConfig, startBotVoice } from "./bot-voice";
import { mediaErrorText, obtainMedia, stopTracks, type MediaSource } from "./call-media";
import { isMediaType, newCall, type ActiveCall, type MediaType } from "./call-model";

export const CALL_ERROR_MS = 5000;
/** A call nobody answers stops ringing by itself and counts as missed. */
export const RING_TIMEOUT_MS = 60_000;
/**
 * How often the call's link is looked at. A peer that leaves the server has its link closed without
 * the close steps, and a replaced link carries none of the call's tracks: either way the call is over.
 */
export const LINK_CHECK_MS = 1000;

/** What the manager needs of the rest of the app; the engine hands it the real ones when it starts. */
export interface CallPorts {
  links: Pick<PeerLinks, "sendTo">;
  mediaLinkTo(peerId: string): MediaLink | null;
  media: MediaSource;
  isBot(peerId: string): boolean;
  createVoiceConnection(config: RTCConfiguration): RTCPeerConnection;
  /** Tells the user about an incoming call even when another conversation is open. */
  announceIncoming(peerId: string, mediaType: MediaType): void;
}

/** The one call there may be, its media on the peer's link, and the operations the views offer. */
export class CallManager {
  readonly changes = new ChangeNotifier();
  private current: ActiveCall | null = null;
  private error: string | null = null;
  private ports: CallPorts | null = null;
  private senders: RTCRtpSender[] = [];
  private screenTrack: MediaStreamTrack | null = null;
  private setAsideCamera: MediaStreamTrack | null = null;
  private botVoice: RTCPeerConnection | null = null;
  private errorTimer: ReturnType<typeof setTimeout> | null = null;
  private ringTimer: ReturnType<typeof setTimeout> | null = null;
  private callLink: MediaLink | null = null;
  private linkCheck: ReturnType<typeof setInterval> | null = null;

  get activeCall(): ActiveCall | null {
    return this.current;
  }

  get callError(): string | null {
    return this.error;
  }

  attach(ports: CallPorts | null): void {
    if (!ports) this.cleanUp();
    this.ports = ports;
  }

  async startCall(peerId: string, mediaType: MediaType): Promise<void> {
    const link = this.openLink(peerId);
    if (this.current || !link) return;
    this.setError(null);
    const call = this.update(newCall(peerId, mediaType, "outgoing"));
    this.watchLink(link);
    this.startRinging(call);
    try {
      const stream = await obtainMedia(this.media(), mediaType === "video");
      if (!this.isCurrent(call, stream)) return;
      this.addTracks(link, stream);
      this.update({ ...this.current!, localStream: stream });
      this.send(peerId, { type: "call-offer", mediaType });
      log.webrtc.info(`started ${mediaType} call with ${peer8(peerId)}`);
    } catch (error) {
      log.webrtc.error("failed to start call:", error);
      this.cleanUp();
      this.setError(mediaErrorText(error));
    }
  }

  async answerCall(): Promise<void> {
    const call = this.current;
    const link = call && this.openLink(call.peerId);
    if (!call || call.state !== "ringing" || call.direction !== "incoming" || !link) return;
    try {
      const stream = await obtainMedia(this.media(), call.mediaType === "video");
      if (!this.isCurrent(call, stream)) return;
      this.addTracks(link, stream);
      this.stopRinging();
      this.update({ ...this.current!, state: "active", localStream: stream, startedAt: Date.now() });
      this.send(call.peerId, { type: "call-answer", accepted: true });
      log.webrtc.info(`answered ${call.mediaType} call from ${peer8(call.peerId)}`);
    } catch (error) {
      log.webrtc.error("failed to answer call:", error);
      this.send(call.peerId, { type: "call-answer", accepted: false });
      this.cleanUp();
      this.setError(mediaErrorText(error));
    }
  }

  declineCall(): void {
    const call = this.current;
    if (call?.state !== "ringing") return;
    this.send(call.peerId, { type: "call-answer", accepted: false });
    this.cleanUp();
  }

  endCall(): void {
    if (!this.current) return;
    this.send(this.current.peerId, { type: "call-end" });
    this.cleanUp();
  }

  toggleMute(): void {
    const call = this.current;
    if (!call?.localStream) return;
    const isMuted = !call.isMuted;
    for (const track of call.localStream.getAudioTracks()) track.enabled = !isMuted;
    this.update({ ...call, isMuted });
  }

  async toggleVideo(): Promise<void> {
    const call = this.current;
    const link = call && this.openLink(call.peerId);
    if (!call?.localStream || !link) return;
    const cameras = call.localStream.getVideoTracks().filter((track) => track.readyState === "live");
    if (!call.isVideoOff && cameras.length > 0) {
      for (const track of cameras) track.enabled = false;
      this.update({ ...call, isVideoOff: true });
      return;
    }
    // A camera only switched off comes back as it was; an audio call gets one and renegotiates.
    if (cameras.length > 0) {
      for (const track of cameras) track.enabled = true;
      this.update({ ...call, isVideoOff: false, mediaType: "video" });
      return;
    }
    try {
      const camera = await this.media().getUserMedia({ video: true });
      const track = camera.getVideoTracks()[0];
      if (!track || !this.isCurrent(call, camera)) return;
      call.localStream.addTrack(track);
      this.senders.push(link.addTrack(track, call.localStream));
      await link.renegotiate();
      if (this.current?.peerId === call.peerId) this.update({ ...this.current, isVideoOff: false, mediaType: "video" });
    } catch (error) {
      log.webrtc.error("failed to re-enable video:", error);
    }
  }

  async toggleScreenShare(): Promise<void> {
    const call = this.current;
    const link = call && this.openLink(call.peerId);
    if (call?.state !== "active" || !link) return;
    if (call.isScreenSharing) {
      this.stopScreenShare();
      return;
    }
    try {
      const capture = await this.media().getDisplayMedia({ video: true, audio: false });
      const track = capture.getVideoTracks()[0];
      if (!track || !this.isCurrent(call, capture)) return;
      track.addEventListener("ended", () => this.stopScreenShare());
      this.screenTrack = track;
      const videoSender = this.senders.find((sender) => sender.track?.kind === "video");
      if (videoSender) {
        this.setAsideCamera = videoSender.track;
        await videoSender.replaceTrack(track);
      } else {
        this.senders.push(link.addTrack(track, capture));
        await link.renegotiate();
      }
      this.send(call.peerId, { type: "screen-share", sharing: true });
      this.update({ ...this.current!, isScreenSharing: true });
      log.webrtc.info("started screen sharing");
    } catch (error) {
      log.webrtc.error("failed to start screen sharing:", error);
    }
  }

  /** Call control messages, already through the common checks; their fields are checked here. */
  handleCallMessage(peerId: string, message: Record<string, unknown>): void {
    const call = this.current;
    switch (message.type) {
      case "call-offer":
        this.receiveOffer(peerId, message.mediaType);
        return;
      case "call-answer":
        if (call?.peerId === peerId && call.state === "ringing" && call.direction === "outgoing") {
          this.receiveAnswer(call, message.accepted === true);
        }
        return;
      case "call-end":
        if (call?.peerId === peerId) this.cleanUp();
        return;
      case "screen-share":
        if (call?.peerId === peerId && typeof message.sharing === "boolean") {
          this.update({ ...call, remoteIsScreenSharing: message.sharing });
        }
        return;
    }
  }

  /** "voice-sdp" and "voice-ice": they reach here unchecked, for the bot voice connection only. */
  async handleCallSignal(peerId: string, message: CallSignalMessage): Promise<void> {
    const pc = this.botVoice;
    if (!pc || this.current?.peerId !== peerId) return;
    if (message.type === "voice-sdp" && message.sdpType === "answer" && typeof message.sdp === "string") {
      await pc
        .setRemoteDescription({ type: "answer", sdp: message.sdp })
        .catch((error: unknown) => log.webrtc.error("failed to set bot voice answer:", error));
    } else if (message.type === "voice-ice" && typeof message.candidate === "string") {
      const sdpMid = typeof message.mid === "string" ? message.mid : null;
      await pc
        .addIceCandidate({ candidate: message.candidate, sdpMid })
        .catch((error: unknown) => log.webrtc.error("failed to add bot voice ICE candidate:", error));
    }
  }

  handleTrack(peerId: string, event: RTCTrackEvent): void {
    if (this.current?.peerId !== peerId) return;
    this.setRemoteStream(event.streams[0] ?? new MediaStream([event.track]));
  }

  /** The peer's link closed: the call ends here without a word to the peer. */
  cleanupForPeer(peerId: string): void {
    if (this.current?.peerId === peerId) this.cleanUp();
  }

  private receiveOffer(peerId: string, mediaType: unknown): void {
    if (!isMediaType(mediaType)) return;
    if (this.current) {
      this.send(peerId, { type: "call-answer", accepted: false });
      return;
    }
    const link = this.openLink(peerId);
    if (!link) return;
    this.watchLink(link);
    this.startRinging(this.update(newCall(peerId, mediaType, "incoming")));
    this.ports?.announceIncoming(peerId, mediaType);
  }

  private receiveAnswer(call: ActiveCall, accepted: boolean): void {
    if (!accepted) {
      this.cleanUp();
      return;
    }
    this.stopRinging();
    this.update({ ...call, state: "active", startedAt: Date.now() });
    if (this.ports?.isBot(call.peerId)) {
      void this.setUpBotVoice(call.peerId).catch((error: unknown) => log.webrtc.error("bot voice PC setup failed:", error));
    } else {
      void this.openLink(call.peerId)
        ?.renegotiate()
        .catch((error: unknown) => log.webrtc.error("call renegotiation failed:", error));
    }
  }

  private async setUpBotVoice(peerId: string): Promise<void> {
    const pc = this.ports!.createVoiceConnection(botVoiceConfig());
    this.botVoice = pc;
    await startBotVoice(pc, {
      peerId,
      send: (message) => this.openLink(peerId) !== null && this.ports!.links.sendTo(peerId, JSON.stringify(message)),
      onRemoteStream: (stream) => {
        if (this.current?.peerId === peerId) this.setRemoteStream(stream);
      },
      localStream: async () => {
        const existing = this.current?.localStream;
        if (existing) return existing;
        const stream = await obtainMedia(this.media(), false);
        if (this.current?.peerId === peerId) this.update({ ...this.current, localStream: stream });
        return stream;
      },
    });
  }

  private stopScreenShare(): void {
    const call = this.current;
    if (!call?.isScreenSharing) return;
    this.screenTrack?.stop();
    const videoSender = this.senders.find((sender) => !sender.track || sender.track.kind === "video");
    void videoSender?.replaceTrack(this.setAsideCamera).catch(() => undefined);
    this.screenTrack = null;
    this.setAsideCamera = null;
    this.send(call.peerId, { type: "screen-share", sharing: false });
    this.update({ ...call, isScreenSharing: false });
    log.webrtc.info("stopped screen sharing");
  }

  private setRemoteStream(stream: MediaStream): void {
    this.update({ ...this.current!, remoteStream: stream });
  }

  private addTracks(link: MediaLink, stream: MediaStream): void {
    for (const track of stream.getTracks()) this.senders.push(link.addTrack(track, stream));
  }

  /** Still the same call after waiting for media; otherwise what was obtained is let go. */
  private isCurrent(call: ActiveCall, stream: MediaStream): boolean {
    if (this.current?.peerId === call.peerId && this.current.direction === call.direction) return true;
    stopTracks(stream);
    return false;
  }

  private startRinging(call: ActiveCall): void {
    this.stopRinging();
    this.ringTimer = setTimeout(() => {
      if (this.current?.peerId !== call.peerId || this.current.state !== "ringing") return;
      log.webrtc.info(`missed call ${call.direction === "incoming" ? "from" : "to"} ${peer8(call.peerId)}`);
      if (call.direction === "incoming") this.declineCall();
      else this.endCall();
    }, RING_TIMEOUT_MS);
  }

  private watchLink(link: MediaLink): void {
    this.callLink = link;
    this.linkCheck ??= setInterval(() => {
      const call = this.current;
      if (!call || (this.callLink?.isOpen && this.ports?.mediaLinkTo(call.peerId) === this.callLink)) return;
      log.webrtc.info(`call with ${peer8(call.peerId)} ended: its link is gone`);
      this.cleanUp();
    }, LINK_CHECK_MS);
  }

  private stopRinging(): void {
    if (this.ringTimer !== null) clearTimeout(this.ringTimer);
    this.ringTimer = null;
  }

  private cleanUp(): void {
    const call = this.current;
    this.stopRinging();
    if (this.linkCheck !== null) clearInterval(this.linkCheck);
    this.linkCheck = null;
    this.callLink = null;
    stopTracks(call?.localStream ?? null);
    this.screenTrack?.stop();
    this.screenTrack = null;
    this.setAsideCamera = null;
    const link = call && this.ports?.mediaLinkTo(call.peerId);
    for (const sender of this.senders.splice(0)) {
      try {
        link?.removeTrack(sender);
      } catch {
        // The link may be closing already.
      }
    }
    try {
      this.botVoice?.close();
    } catch {
      // Closing is best effort.
    }
    this.botVoice = null;
    if (call) this.update(null);
  }

  private setError(text: string | null): void {
    if (this.errorTimer !== null) clearTimeout(this.errorTimer);
    this.errorTimer = text === null ? null : setTimeout(() => this.setError(null), CALL_ERROR_MS);
    if (this.error === text) return;
    this.error = text;
    this.changes.notify();
  }

  private update<T extends ActiveCall | null>(call: T): T {
    this.current = call;
    this.changes.notify();
    return call;
  }

  private openLink(peerId: string): MediaLink | null {
    const link = this.ports?.mediaLinkTo(peerId) ?? null;
    return link?.isOpen ? link : null;
  }

  private send(peerId: string, message: { type: string } & Record<string, unknown>): void {
    if (this.openLink(peerId)) this.ports!.links.sendTo(peerId, wire(message));
  }

  private media(): MediaSource {
    if (!this.ports) throw new Error("calls are not attached");
    return this.ports.media;
  }
}
