// Runs inside the unlocked app's page, next to the app: a store of its own, loaded through a second
// bridge socket, opens conversations the way the conversation view does.
import { takeBridgeToken } from "../src/bridge/bridge-token";
import { setHostTransport } from "../src/bridge/host-transport";
import { invoke } from "../src/bridge/invoke";
import { bridgeUrl, WebSocketTransport } from "../src/bridge/websocket-transport";
import { KeyTrust } from "../src/engine/contacts";
import { MessageStore } from "../src/engine/message-store/message-store";

export interface ConversationOpen {
  rows: number;
  encryptedRows: number;
  getConversationMs: number;
  decryptConversationMs: number;
  /** Until the background writes it started (the search index of each new plaintext) have finished. */
  settledMs: number;
}

declare global {
  interface Window {
    loadConversationStore(): Promise<void>;
    measureConversationOpen(peerId: string): Promise<ConversationOpen>;
  }
}

const store = new MessageStore();
const keys = new KeyTrust();
let localPeerId = "";

window.loadConversationStore = async () => {
  const token = takeBridgeToken(window.location, window.sessionStorage, window.history) ?? "";
  setHostTransport(await WebSocketTransport.connect(bridgeUrl(window.location, token)));
  await store.loadAllMessages();
  store.stopExpirySweep();
  localPeerId = (await invoke<{ public_key: string }>("get_identity_info")).public_key;
  await keys.loadKnownKeys();
};

window.measureConversationOpen = async (peerId) => {
  let start = performance.now();
  const rows = store.getConversation(localPeerId, peerId);
  const getConversationMs = performance.now() - start;
  start = performance.now();
  await store.decryptConversation(localPeerId, peerId, (id) => keys.getPeerX25519Key(id));
  const decryptConversationMs = performance.now() - start;
  await store.settled();
  return {
    rows: rows.length,
    encryptedRows: rows.filter((row) => row.encrypted).length,
    getConversationMs,
    decryptConversationMs,
    settledMs: performance.now() - start,
  };
};
