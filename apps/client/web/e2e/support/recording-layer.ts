import type { NetworkLayerOptions } from "../../src/network/network-layer";
import { NetworkLayer, type IdentityInfo } from "../../src/network/network-layer";
import { PeerLink } from "../../src/network/peer-link";

/**
 * The real network layer in a page, whose links show every received text to `onData` before the
 * layer handles it.
 */
export function recordingNetworkLayer(
  identity: IdentityInfo,
  localX25519PublicKey: string,
  onData: (peerId: string, data: string) => void,
  createSignalingClient?: NetworkLayerOptions<PeerLink>["createSignalingClient"],
): NetworkLayer<PeerLink> {
  const localPeerId = identity.public_key;
  return new NetworkLayer<PeerLink>({
    identity,
    localX25519PublicKey,
    createLink: (peerId, sendSignal, handlers) =>
      new PeerLink(
        peerId,
        sendSignal,
        {
          ...handlers,
          onMessage: (data) => {
            onData(peerId, data);
            handlers.onMessage?.(data);
          },
        },
        { localPeerId },
      ),
    createSignalingClient,
  });
}
