import type { FeatureRegistry } from "../../network/feature-registry";
import { mergeKnownServers } from "../../network/known-servers";
import { registerPeerHandler, wire } from "../../network/protocol";
import type { PresenceTracker } from "./presence-tracker";

/**
 * Presence and the known-server exchange on the peer links: the local state goes to each peer when
 * its link opens and to every open link when it changes; a closed link forgets the peer's state.
 * Returns the removal.
 */
export function installPresence(features: FeatureRegistry, tracker: PresenceTracker): () => void {
  const removals = [
    registerPeerHandler("presence", (_context, peerId, message) =>
      tracker.setPeerPresence(peerId, message.status, message.isBot),
    ),
    // Only valid, non-local server URLs are kept, up to the list's own bound.
    registerPeerHandler("known-servers", (_context, _peerId, message) => mergeKnownServers(message.urls)),
    tracker.onLocalPresenceChange((status) => {
      const text = wire({ type: "presence", status });
      for (const peerId of features.links.getConnectedPeerIds()) features.links.sendTo(peerId, text);
    }),
  ];
  features.openSteps.add("presence", (peer) => {
    peer.send(wire({ type: "presence", status: tracker.getLocalPresence() }));
  });
  features.closeSteps.add("presence clean-up", (peer) => tracker.clearPeerPresence(peer.peerId));
  return () => {
    for (const remove of removals) remove();
  };
}
