// Runs in the browser page: the real network layer and peer links, with the host reached through
// a function the test exposes on the page. Records what it sends and receives for the test to read.
import { setHostTransport } from "../../src/bridge/host-transport";
import { invoke } from "../../src/bridge/invoke";
import type { NetworkLayer, IdentityInfo } from "../../src/network/network-layer";
import type { PeerLink } from "../../src/network/peer-link";
import { setServerUrlOverride } from "../../src/network/server-config";
import { SignalingClient } from "../../src/network/signaling-client";
import type { SignalPayload } from "../../src/network/signaling-types";
import { recordingNetworkLayer } from "./recording-layer";

declare global {
  interface Window {
    hostCall(command: string, args: Record<string, unknown>): Promise<unknown>;
    harness: typeof harness;
  }
}

setHostTransport({ call: (command, args) => window.hostCall(command, args) });

let layer: NetworkLayer<PeerLink> | null = null;
const received: Record<string, string[]> = {};
const sentSignals: { target: string; type: string }[] = [];

class RecordingSignalingClient extends SignalingClient {
  override sendSignal(targetPeerId: string, payload: SignalPayload): void {
    sentSignals.push({ target: targetPeerId, type: payload.type });
    super.sendSignal(targetPeerId, payload);
  }
}

function recordType(peerId: string, data: string): void {
  let type = "?";
  try {
    type = String((JSON.parse(data) as { type?: unknown }).type);
  } catch {
    // not JSON; recorded as "?"
  }
  (received[peerId] ??= []).push(type);
}

const harness = {
  async start(serverUrl: string): Promise<string> {
    setServerUrlOverride(serverUrl);
    const identity = await invoke<IdentityInfo>("get_identity_info");
    const x25519 = await invoke<string>("get_x25519_public_key");
    layer = recordingNetworkLayer(identity, x25519, recordType, (peerId, displayName, handlers, geo) =>
      new RecordingSignalingClient(peerId, displayName, handlers, geo),
    );
    layer.start();
    return identity.public_key;
  },
  state() {
    const s = layer?.snapshot();
    return {
      connected: s?.connected ?? false,
      serverUrl: s?.connectedServerUrl ?? null,
      hopping: s?.hopping ?? false,
      peers: s?.peers.map((p) => p.peerId) ?? [],
      connectedPeerIds: [...(s?.connectedPeerIds ?? [])],
      reconnectingPeerIds: [...(s?.reconnectingPeerIds ?? [])],
      links: [...(layer?.connMgr.values() ?? [])].length,
    };
  },
  received: (peerId: string) => received[peerId] ?? [],
  offersSentTo: (peerId: string) => sentSignals.filter((s) => s.target === peerId && s.type === "offer").length,
  send(peerId: string, message: Record<string, unknown> & { type: string }): boolean {
    return layer?.connMgr.sendTo(peerId, JSON.stringify(message)) ?? false;
  },
  switchNode(url: string): void {
    layer?.switchNode(url);
  },
  stop(): void {
    layer?.stop();
  },
};

window.harness = harness;
