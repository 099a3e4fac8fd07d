import { log, peer8 } from "../diagnostics/logger";
import { APP_VERSION } from "../diagnostics/app-version";
import type { EngineLink } from "./engine-link";
import { getKnownServers } from "./known-servers";
import type { NetworkLayer } from "./network-layer";
import { wire } from "./protocol";

/**
 * What happens when P's data channel opens. The key exchange is awaited so that it is the first
 * message on a new link; the later steps are sent without waiting for one another.
 */
export async function runOpenSequence<L extends EngineLink>(layer: NetworkLayer<L>, peerId: string): Promise<void> {
  log.webrtc.info(`data channel open with ${peer8(peerId)}`);
  layer.connMgr.retryScheduler.reset(peerId);
  layer.connMgr.notifyConnectionsChanged();
  const link = layer.connMgr.get(peerId);
  if (!link) return;

  await sendKeyExchange(layer, link);
  // A link replaced or closed while we were signing gets nothing more; its successor runs its own sequence.
  if (layer.connMgr.get(peerId) !== link || !link.isOpen) return;

  const hooks = layer.hooks;
  layer.runStep("history catch-up", () => hooks.requestHistoryCatchUp?.(peerId, layer));
  const urls = getKnownServers();
  if (urls.length > 0) link.send(wire({ type: "known-servers", urls }));
  const groupKeys = hooks.redistributeGroupKeys;
  if (groupKeys) {
    void Promise.resolve()
      .then(() => groupKeys(peerId, layer))
      .catch((error: unknown) => log.crypto.warn("failed to redistribute group keys:", error));
  }
  layer.runStep("contact exchange", () => hooks.sendContactMessages?.(peerId, layer));
  layer.runStep("presence", () => hooks.sendPresence?.(peerId, layer));
  layer.runStep("queued message flush", () => hooks.flushQueuedMessages?.(peerId, layer));
  layer.runStep("transfer resume", () => hooks.resumeTransfers?.(peerId, layer));
}

async function sendKeyExchange<L extends EngineLink>(layer: NetworkLayer<L>, link: L): Promise<void> {
  const x25519PublicKey = layer.localX25519PublicKey;
  if (!x25519PublicKey) return;
  try {
    const signature = await layer.sign(x25519PublicKey);
    link.send(wire({ type: "key-exchange", x25519PublicKey, signature, appVersion: APP_VERSION }));
  } catch (error) {
    log.crypto.error("failed to sign key exchange — skipping (unsigned keys are a MITM risk):", error);
  }
}
