// Runs in a browser page: the bridge to the page's own host through the test's `hostCall`, and a network
// layer of real peer links on the host's identity, for a scripted peer to set up and start.
import { setHostTransport } from "../../src/bridge/host-transport";
import { invoke } from "../../src/bridge/invoke";
import { NetworkLayer, type IdentityInfo } from "../../src/network/network-layer";
import { PeerLink } from "../../src/network/peer-link";
import { setServerUrlOverride } from "../../src/network/server-config";

type HostCall = (command: string, args: Record<string, unknown>) => Promise<unknown>;
setHostTransport({ call: (command, args) => (window as unknown as { hostCall: HostCall }).hostCall(command, args) });

/** A network layer on `serverUrl` for the unlocked identity, not started yet. */
export async function createPagePeerLayer(serverUrl: string): Promise<{ layer: NetworkLayer<PeerLink>; localPeerId: string }> {
  setServerUrlOverride(serverUrl);
  const identity = await invoke<IdentityInfo>("get_identity_info");
  const x25519 = await invoke<string>("get_x25519_public_key");
  const localPeerId = identity.public_key;
  const layer = new NetworkLayer<PeerLink>({
    identity,
    localX25519PublicKey: x25519,
    createLink: (peerId, sendSignal, handlers) => new PeerLink(peerId, sendSignal, handlers, { localPeerId }),
  });
  return { layer, localPeerId };
}
