import { log } from "../diagnostics/logger";
import type { NetworkLayer } from "../network/network-layer";
import type { PeerLink } from "../network/peer-link";
import { startNetworkLayer } from "../network/start-network";
import { messageStore } from "./message-store";

export interface EngineSession {
  /** Settles when the start sequence has run to its end (or stopped early). */
  finished: Promise<void>;
  stop(): void;
}

function notYetAvailable(step: string): void {
  log.app.debug(`engine start: ${step} not yet available`);
}

/**
 * The one place the messaging engine starts once the identity is unlocked. Steps run in their fixed
 * order, each awaited; a failing step is logged by its owner and the sequence goes on. Teardown sets
 * the cancelled flag so a start that completes later does not connect.
 */
export function startMessagingEngine(onNetwork: (layer: NetworkLayer<PeerLink>) => void): EngineSession {
  let cancelled = false;
  let layer: NetworkLayer<PeerLink> | null = null;

  const run = async () => {
    notYetAvailable("notification permission and sound");
    notYetAvailable("groups and group keys");
    await messageStore.loadAllMessages();
    if (cancelled) return;
    notYetAvailable("contacts and their one-time migration");
    notYetAvailable("replication states");
    notYetAvailable("known peer keys and the local site id");
    layer = await startNetworkLayer({ isCancelled: () => cancelled });
    if (!layer) return;
    if (cancelled) {
      layer.stop();
      return;
    }
    onNetwork(layer);
    notYetAvailable("presence tracking and location");
  };
  const finished = run().catch((error: unknown) => log.app.error("engine start failed:", error));

  return {
    finished,
    stop() {
      cancelled = true;
      layer?.stop();
      messageStore.stopExpirySweep();
    },
  };
}
