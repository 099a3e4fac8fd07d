// Runs in a browser page: a real peer with an identity of its own, on the real network layer and peer
// links, that says whatever the test tells it to. Its links open and exchange keys as any peer's do;
// what it sends afterwards is raw text, so it can break every rule of the protocol.
import type { NetworkLayer } from "../../src/network/network-layer";
import type { PeerLink } from "../../src/network/peer-link";
import { createPagePeerLayer } from "./page-peer-layer";


let layer: NetworkLayer<PeerLink> | null = null;

const hostile = {
  async start(serverUrl: string): Promise<string> {
    const created = await createPagePeerLayer(serverUrl);
    const localPeerId = created.localPeerId;
    layer = created.layer;
    layer.start();
    return localPeerId;
  },
  connectedPeerIds: () => [...(layer?.connMgr.getConnectedPeerIds() ?? [])],
  /** Sends the texts in order as fast as the channel takes them; gives how many the channel refused. */
  async send(peerId: string, texts: string[]): Promise<number> {
    const link = layer?.connMgr.get(peerId);
    if (!link) return texts.length;
    let refused = 0;
    for (const text of texts) {
      const status = link.send(text);
      if (status === "dropped") refused += 1;
      else if (status === "backpressure") await link.waitForDrain();
    }
    return refused;
  },
};

export type HostilePeer = typeof hostile;
(window as unknown as { harness: HostilePeer }).harness = hostile;
