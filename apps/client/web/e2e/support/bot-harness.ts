// Runs in a browser page: a scripted bot on the real network layer. It announces itself as a bot,
// accepts every call, and answers the caller's voice offer on a connection of its own, with the
// fake microphone as its voice. What it hears plays into an audio element the test can measure.
// It stands where the network harness does (`window.harness.start`), so `openNetworkUser` opens it.
import type { NetworkLayer } from "../../src/network/network-layer";
import type { PeerLink } from "../../src/network/peer-link";
import { registerPeerHandler, wire, type CallSignalMessage } from "../../src/network/protocol";
import { createPagePeerLayer } from "./page-peer-layer";


let layer: NetworkLayer<PeerLink> | null = null;
let voice: RTCPeerConnection | null = null;
const signals: string[] = [];

async function answerVoice(peerId: string, message: CallSignalMessage): Promise<void> {
  signals.push(message.type);
  const send = (reply: Record<string, unknown>) => layer?.connMgr.sendTo(peerId, JSON.stringify({ ...reply, v: 1 }));
  if (message.type === "voice-ice" && voice && typeof message.candidate === "string") {
    await voice.addIceCandidate({ candidate: message.candidate, sdpMid: typeof message.mid === "string" ? message.mid : null });
    return;
  }
  if (message.type !== "voice-sdp" || message.sdpType !== "offer" || typeof message.sdp !== "string") return;
  const pc = new RTCPeerConnection();
  voice = pc;
  pc.onicecandidate = (event) => {
    if (event.candidate) send({ type: "voice-ice", candidate: event.candidate.candidate, mid: event.candidate.sdpMid });
  };
  pc.ontrack = (event) => {
    const heard = document.createElement("audio");
    heard.id = "heard";
    heard.srcObject = event.streams[0] ?? new MediaStream([event.track]);
    document.body.append(heard);
  };
  const microphone = await navigator.mediaDevices.getUserMedia({ audio: true });
  for (const track of microphone.getAudioTracks()) pc.addTrack(track, microphone);
  await pc.setRemoteDescription({ type: "offer", sdp: message.sdp });
  const answer = await pc.createAnswer();
  await pc.setLocalDescription(answer);
  send({ type: "voice-sdp", sdp: answer.sdp ?? "", sdpType: "answer" });
}

const bot = {
  async start(serverUrl: string): Promise<string> {
    const created = await createPagePeerLayer(serverUrl);
    const localPeerId = created.localPeerId;
    layer = created.layer;
    layer.openSteps.add("presence", (peer) => void peer.send(wire({ type: "presence", status: "online", isBot: true })));
    layer.useCallHandlers({ handleTrack: () => undefined, onCallSignal: answerVoice });
    registerPeerHandler("call-offer", (_context, peerId) => {
      signals.push("call-offer");
      layer?.connMgr.sendTo(peerId, wire({ type: "call-answer", accepted: true }));
    });
    layer.start();
    return localPeerId;
  },
  signals: () => [...signals],
};

export type BotHarness = typeof bot;
(window as unknown as { harness: BotHarness }).harness = bot;
