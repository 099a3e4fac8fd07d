import { log } from "../diagnostics/logger";
import type { NetworkLayer } from "../network/network-layer";
import type { PeerLink } from "../network/peer-link";
import { startNetworkLayer } from "../network/start-network";
import { contacts, installContacts, migrateContactsV1 } from "./contacts";
import { messageStore } from "./message-store";
import { getCachedLocation, installPresence, lookUpLocation, notifier, presenceTracker } from "./presence";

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
  const removals: (() => void)[] = [presenceTracker.installActivityTracking()];
  // What is installed after teardown is removed at once.
  const keep = (remove: () => void) => (cancelled ? remove() : removals.push(remove));

  const run = async () => {
    void notifier.requestNotificationPermission();
    notifier.preloadSound();
    notYetAvailable("groups and group keys");
    // Contacts first: they are few, and the sidebar lists them while a long history still loads.
    await contacts.store.loadContacts();
    await migrateContactsV1(contacts.store);
    if (cancelled) return;
    await messageStore.loadAllMessages();
    if (cancelled) return;
    notYetAvailable("replication states");
    layer = await startNetworkLayer({
      isCancelled: () => cancelled,
      geo: getCachedLocation(),
      installFeatures: async (features, identity, localX25519PublicKey) => {
        if (localX25519PublicKey) contacts.keys.setLocalKey(identity.public_key, localX25519PublicKey);
        await contacts.keys.loadKnownKeys();
        notYetAvailable("the local site id");
        keep(installContacts(features, contacts, identity.display_name ?? ""));
        keep(installPresence(features, presenceTracker));
      },
    });
    if (!layer) return;
    if (cancelled) {
      layer.stop();
      return;
    }
    onNetwork(layer);
    const started = layer;
    const geo = await lookUpLocation();
    if (geo && !cancelled) started.updateGeo(geo);
  };
  const finished = run().catch((error: unknown) => log.app.error("engine start failed:", error));

  return {
    finished,
    stop() {
      cancelled = true;
      layer?.stop();
      messageStore.stopExpirySweep();
      for (const remove of removals.splice(0)) remove();
    },
  };
}
