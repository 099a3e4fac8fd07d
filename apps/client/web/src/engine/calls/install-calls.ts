import { displayText } from "../../lib/display-text";
import type { FeatureRegistry } from "../../network/feature-registry";
import { registerPeerHandler } from "../../network/protocol";
import type { PeerInfo } from "../../network/signaling-types";
import { messageStore } from "../message-store";
import { notifier, presenceTracker } from "../presence";
import { pageMediaSource } from "./call-media";
import type { CallManager } from "./call-manager";
import type { MediaType } from "./call-model";

const CALL_MESSAGES = ["call-offer", "call-answer", "call-end", "screen-share"] as const;

export function incomingCallText(name: string, mediaType: MediaType): string {
  return `${name} is calling (${mediaType})...`;
}

/**
 * Calls on the peer links: their control messages, the media tracks and bot voice signals the layer
 * hands over, and the end of a call when its link closes. Returns the removal.
 */
export function installCalls(features: FeatureRegistry, manager: CallManager): () => void {
  let peers: PeerInfo[] = [];
  manager.attach({
    links: features.links,
    mediaLinkTo: (peerId) => features.mediaLinkTo(peerId),
    media: pageMediaSource(),
    isBot: (peerId) => presenceTracker.isBotPeer(peerId),
    createVoiceConnection: (config) => new RTCPeerConnection(config),
    announceIncoming: (peerId, mediaType) => {
      const listed = peers.find((peer) => peer.peerId === peerId)?.displayName ?? "";
      const name = displayText(listed) || messageStore.labelOf(peerId);
      void notifier.notifyMessage("Incoming call", incomingCallText(name, mediaType));
    },
  });
  features.useCallHandlers({
    handleTrack: (peerId, event) => manager.handleTrack(peerId, event),
    onCallSignal: (peerId, message) => manager.handleCallSignal(peerId, message),
  });
  const removals = CALL_MESSAGES.map((type) =>
    registerPeerHandler(type, (context, peerId, message) => {
      peers = context.peers ?? peers;
      manager.handleCallMessage(peerId, message);
    }),
  );
  features.closeSteps.add("call clean-up", (peer) => manager.cleanupForPeer(peer.peerId));
  return () => {
    for (const remove of removals) remove();
    manager.attach(null);
  };
}
