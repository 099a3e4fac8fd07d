// Runs in the browser page: the real network layer, message store and history synchronisation over
// real peer links, with the host reached through a function the test exposes on the page. Keeps a
// summary of each history message received, and samples the page's heap.
import { setHostTransport } from "../../src/bridge/host-transport";
import { invoke } from "../../src/bridge/invoke";
import { historySync, installHistorySync, replicationStates } from "../../src/engine/history-sync";
import { messageStore } from "../../src/engine/message-store";
import type { IdentityInfo, NetworkLayer } from "../../src/network/network-layer";
import type { PeerLink } from "../../src/network/peer-link";
import { setServerUrlOverride } from "../../src/network/server-config";
import { recordingNetworkLayer } from "./recording-layer";

/** One received history message: its type, UTF-8 size, how many ids, messages or changes it carried. */
export interface ReceivedPage {
  type: string;
  bytes: number;
  items: number;
  more: boolean;
}

declare global {
  interface Window {
    /** Takes and gives JSON text: the browser driver turns large objects into its own form slowly. */
    hostCallJson(command: string, args: string): Promise<string>;
    historyPage: typeof historyPage;
  }
}

setHostTransport({ call: async (command, args) => JSON.parse(await window.hostCallJson(command, JSON.stringify(args))) as unknown });

const HISTORY_TYPES = new Set(["sync-request", "sync-response", "cr-sync-request", "cr-sync-response"]);
const HEAP_SAMPLE_MS = 250;
const encoder = new TextEncoder();
let layer: NetworkLayer<PeerLink> | null = null;
const received: ReceivedPage[] = [];
let peakHeapBytes = 0;

function sampleHeap(): void {
  const memory = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory;
  if (memory) peakHeapBytes = Math.max(peakHeapBytes, memory.usedJSHeapSize);
}

function record(data: string): void {
  const message = JSON.parse(data) as Record<string, unknown>;
  const type = String(message.type);
  if (!HISTORY_TYPES.has(type)) return;
  const list = message.knownIds ?? message.messages ?? message.changes;
  received.push({ type, bytes: encoder.encode(data).length, items: Array.isArray(list) ? list.length : 0, more: message.more === true });
}

const historyPage = {
  /** Loads what the app loads before connecting, installs history synchronisation and connects. */
  async start(serverUrl: string): Promise<string> {
    setServerUrlOverride(serverUrl);
    const identity = await invoke<IdentityInfo>("get_identity_info");
    const localX25519PublicKey = await invoke<string>("get_x25519_public_key");
    await messageStore.loadAllMessages();
    await replicationStates.load();
    await replicationStates.loadLocalSiteId();
    const localPeerId = identity.public_key;
    layer = recordingNetworkLayer(identity, localX25519PublicKey, (_peerId, data) => record(data));
    installHistorySync(layer, historySync, localPeerId);
    layer.start();
    setInterval(sampleHeap, HEAP_SAMPLE_MS);
    return localPeerId;
  },
  connectedPeers: () => [...(layer?.connMgr.getConnectedPeerIds() ?? [])],
  conversationIds: (a: string, b: string) => messageStore.getConversation(a, b).map((message) => message.id),
  conversationLength: (a: string, b: string) => messageStore.getConversation(a, b).length,
  /** Resolves once the store has written every message it holds. */
  settled: () => messageStore.settled(),
  received: (type: string) => received.filter((page) => page.type === type),
  pushToOwnDevices: () => historySync.pushToOwnDevices(),
  peakHeapBytes: () => {
    sampleHeap();
    return peakHeapBytes;
  },
};

window.historyPage = historyPage;
