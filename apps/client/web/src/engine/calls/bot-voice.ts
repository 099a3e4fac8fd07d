import { log, peer8 } from "../../diagnostics/logger";
import { pageStorage, readStored, type KeyValueStorage } from "../../lib/web-storage";
import { getIceServers } from "../../network/ice-server-list";
import { BOT_VOICE_STUN_KEY } from "./call-media";

const STUN_URL = /^stuns?:\S+$/;

/** A STUN server address as the bot voice connection accepts it. */
export const isStunUrl = (text: string): boolean => STUN_URL.test(text);

/** The signaling server's ICE servers, else the configured STUN server, else none at all. */
export function botVoiceConfig(storage: KeyValueStorage | null = pageStorage()): RTCConfiguration {
  const received = getIceServers();
  if (received.length > 0) return { iceServers: received };
  const stun = readStored(BOT_VOICE_STUN_KEY, storage)?.trim() ?? "";
  return isStunUrl(stun) ? { iceServers: [{ urls: stun }] } : {};
}

export interface BotVoiceWiring {
  peerId: string;
  /** Sends over the peer link's data channel; false when it is closed. */
  send(message: Record<string, unknown>): boolean;
  onRemoteStream(stream: MediaStream): void;
  /** The call's local stream, obtained now when the call has none yet. */
  localStream(): Promise<MediaStream>;
}

/**
 * A bot's voice runs on a connection of its own, negotiated over the data channel: we offer, the bot
 * answers with "voice-sdp" and trickles "voice-ice" back.
 */
export async function startBotVoice(pc: RTCPeerConnection, wiring: BotVoiceWiring): Promise<void> {
  const { peerId } = wiring;
  pc.onicecandidate = (event) => {
    if (!event.candidate) return;
    wiring.send({ type: "voice-ice", candidate: event.candidate.candidate, mid: event.candidate.sdpMid, v: 1 });
  };
  pc.ontrack = (event) => wiring.onRemoteStream(event.streams[0] ?? new MediaStream([event.track]));
  pc.oniceconnectionstatechange = () => {
    const state = pc.iceConnectionState;
    if (state === "failed" || state === "closed") log.webrtc.warn(`bot voice PC ICE ${state} for ${peer8(peerId)}`);
  };
  const stream = await wiring.localStream();
  for (const track of stream.getAudioTracks()) pc.addTrack(track, stream);
  const offer = await pc.createOffer();
  await pc.setLocalDescription(offer);
  wiring.send({ type: "voice-sdp", sdp: offer.sdp ?? "", sdpType: "offer", v: 1 });
  log.webrtc.info(`bot voice PC created for ${peer8(peerId)}`);
}
