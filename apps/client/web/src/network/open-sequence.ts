import { log, peer8 } from "../diagnostics/logger";
import { APP_VERSION } from "../diagnostics/app-version";
import type { ConnectionManager, ManagedLink } from "./connection-manager";
import { getKnownServers } from "./known-servers";
import type { PeerStep, PeerSteps } from "./peer-steps";
import { wire } from "./protocol";
import type { OpenStepName } from "./step-slots";

/** What the open sequence uses of the network layer. */
export interface OpenSequenceLayer<L extends ManagedLink> {
  readonly connMgr: Pick<ConnectionManager<L>, "get" | "channelTo" | "retryScheduler" | "notifyConnectionsChanged">;
  /** The local X25519 public key (hex); without it no key exchange is sent. */
  readonly localX25519PublicKey: string | null;
  sign(hex: string): Promise<string>;
  readonly openSteps: PeerSteps<OpenStepName>;
}

/**
 * What happens when P's data channel opens. The key exchange is awaited so that it is the first
 * message on a new link; the open steps are sent after it without waiting for one another.
 */
export async function runOpenSequence<L extends ManagedLink>(layer: OpenSequenceLayer<L>, peerId: string): Promise<void> {
  log.webrtc.info(`data channel open with ${peer8(peerId)}`);
  layer.connMgr.retryScheduler.reset(peerId);
  layer.connMgr.notifyConnectionsChanged();
  const link = layer.connMgr.get(peerId);
  if (!link) return;

  await sendKeyExchange(layer, link);
  // A link replaced or closed while we were signing gets nothing more; its successor runs its own sequence.
  if (layer.connMgr.get(peerId) !== link || !link.isOpen) return;
  layer.openSteps.run(layer.connMgr.channelTo(peerId));
}

/** The layer's own open step: the servers we know, so that the peer can reach them too. */
export const sendKnownServers: PeerStep = (peer) => {
  const urls = getKnownServers();
  if (urls.length > 0) peer.send(wire({ type: "known-servers", urls }));
};

async function sendKeyExchange<L extends ManagedLink>(layer: OpenSequenceLayer<L>, link: L): Promise<void> {
  const x25519PublicKey = layer.localX25519PublicKey;
  if (!x25519PublicKey) return;
  try {
    const signature = await layer.sign(x25519PublicKey);
    link.send(wire({ type: "key-exchange", x25519PublicKey, signature, appVersion: APP_VERSION }));
  } catch (error) {
    log.crypto.error("failed to sign key exchange — skipping (unsigned keys are a MITM risk):", error);
  }
}
