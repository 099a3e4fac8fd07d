import type { FeatureRegistry } from "../../network/feature-registry";
import { registerPeerHandler } from "../../network/protocol";
import type { HistorySync } from "./history-sync";

/**
 * History synchronisation on the peer links: the handlers of its five message types and the catch-up
 * when a link opens. Returns the removal.
 */
export function installHistorySync(features: FeatureRegistry, history: HistorySync, localPeerId: string): () => void {
  history.attach({ links: features.links, localPeerId });
  const removals = [
    registerPeerHandler("sync-request", (_c, peerId, message) => history.handleSyncRequest(peerId, message)),
    registerPeerHandler("sync-response", (_c, peerId, message) => history.handleSyncResponse(peerId, message)),
    registerPeerHandler("cr-sync-request", (_c, peerId, message) => history.handleCrSyncRequest(peerId, message)),
    registerPeerHandler("cr-sync-response", (_c, peerId, message) => history.handleCrSyncResponse(peerId, message)),
    registerPeerHandler("cr-sync-push", (_c, peerId) => history.handleCrSyncPush(peerId)),
  ];
  features.openSteps.add("history catch-up", (peer) => history.startCatchUp(peer.peerId));
  return () => {
    for (const remove of removals) remove();
    history.detach();
  };
}
