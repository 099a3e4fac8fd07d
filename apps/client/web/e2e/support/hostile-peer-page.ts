// Runs in a browser page: a real peer with an identity of its own, on the real network layer and peer
// links, that says whatever the test tells it to. Its links open and exchange keys as any peer's do;
// what it sends afterwards is raw text, so it can break every rule of the protocol.
import { setHostTransport } from "../../src/bridge/host-transport";
import { invoke } from "../../src/bridge/invoke";
import { NetworkLayer, type IdentityInfo } from "../../src/network/network-layer";
import { PeerLink } from "../../src/network/peer-link";
import { setServerUrlOverride } from "../../src/network/server-config";

type HostCall = (command: string, args: Record<string, unknown>) => Promise<unknown>;
setHostTransport({ call: (command, args) => (window as unknown as { hostCall: HostCall }).hostCall(command, args) });

let layer: NetworkLayer<PeerLink> | null = null;

const hostile = {
  async start(serverUrl: string): Promise<string> {
    setServerUrlOverride(serverUrl);
    const identity = await invoke<IdentityInfo>("get_identity_info");
    const x25519 = await invoke<string>("get_x25519_public_key");
    const localPeerId = identity.public_key;
    layer = new NetworkLayer<PeerLink>({
      identity,
      localX25519PublicKey: x25519,
      createLink: (peerId, sendSignal, handlers) => new PeerLink(peerId, sendSignal, handlers, { localPeerId }),
    });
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
