import { invoke } from "../bridge/invoke";
import { log } from "../diagnostics/logger";
import type { FeatureRegistry } from "./feature-registry";
import { NetworkLayer, type IdentityInfo, type SignalingFactory } from "./network-layer";
import { PeerLink } from "./peer-link";
import type { GeoPoint } from "./signaling-types";

export interface StartNetworkOptions {
  /**
   * Puts the features' steps and handlers into the layer before it connects, given the identity and
   * the local X25519 key; awaited, so a feature can load what it needs first.
   */
  installFeatures?: (features: FeatureRegistry, identity: IdentityInfo, localX25519PublicKey: string | null) => void | Promise<void>;
  /** The cached position, announced in "register". */
  geo?: GeoPoint | null;
  /** Set by teardown; a start that completes afterwards does not connect. */
  isCancelled?: () => boolean;
  createSignalingClient?: SignalingFactory;
}

async function loadIdentity(): Promise<IdentityInfo | null> {
  try {
    return await invoke<IdentityInfo | null>("get_identity_info");
  } catch (error) {
    log.app.warn("failed to load identity info:", error);
    return null;
  }
}

async function loadX25519PublicKey(): Promise<string | null> {
  try {
    const key = await invoke<string>("get_x25519_public_key");
    log.crypto.info("X25519 public key:", `${key.slice(0, 8)}...`);
    return key;
  } catch (error) {
    log.crypto.error("failed to derive X25519 key", error);
    return null;
  }
}

/**
 * The network part of the engine start: the identity, the local X25519 key, then the signaling
 * client is made and connected. Without an identity (or after teardown) nothing is started.
 */
export async function startNetworkLayer(options: StartNetworkOptions = {}): Promise<NetworkLayer<PeerLink> | null> {
  const cancelled = options.isCancelled ?? (() => false);
  const identity = await loadIdentity();
  if (!identity || cancelled()) return null;
  const localX25519PublicKey = await loadX25519PublicKey();
  if (cancelled()) return null;
  const localPeerId = identity.public_key;
  const layer = new NetworkLayer<PeerLink>({
    identity,
    localX25519PublicKey,
    geo: options.geo ?? null,
    createSignalingClient: options.createSignalingClient,
    createLink: (peerId, sendSignal, handlers) => new PeerLink(peerId, sendSignal, handlers, { localPeerId }),
  });
  await options.installFeatures?.(layer, identity, localX25519PublicKey);
  if (cancelled()) return null;
  layer.start();
  return layer;
}
