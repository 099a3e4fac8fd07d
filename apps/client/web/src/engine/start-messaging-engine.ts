import { log } from "../diagnostics/logger";
import type { NetworkLayer } from "../network/network-layer";
import type { PeerLink } from "../network/peer-link";
import { startNetworkLayer } from "../network/start-network";
import { callManager, installCalls } from "./calls";
import { contacts, installContacts, migrateContactsV1 } from "./contacts";
import { directMessages, installDirectMessages } from "./direct-messages";
import { historySync, installHistorySync, replicationStates } from "./history-sync";
import { groupMessages, groupStore, installGroups, sharedGroupIds } from "./groups";
import { localProfile } from "./local-profile";
import { messageStore } from "./message-store";
import { getCachedLocation, installPresence, lookUpLocation, notifier, presenceTracker } from "./presence";
import { fileTransfers, installTransfers } from "./transfers";

export interface EngineSession {
  /** Settles when the start sequence has run to its end (or stopped early). */
  finished: Promise<void>;
  stop(): void;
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
    // Before the messages, so that group messages find their group.
    await groupStore.loadGroups();
    if (cancelled) return;
    // Contacts before the history: they are few, and the sidebar lists them while a long history still loads.
    await contacts.store.loadContacts();
    await migrateContactsV1(contacts.store);
    if (cancelled) return;
    // Alongside the history, so that a conversation opened meanwhile can show its newest rows readable.
    const keysLoaded = contacts.keys.loadKnownKeys();
    void localProfile.loadPeerId();
    await messageStore.loadAllMessages();
    if (cancelled) return;
    await replicationStates.load();
    layer = await startNetworkLayer({
      isCancelled: () => cancelled,
      geo: getCachedLocation(),
      installFeatures: async (features, identity, localX25519PublicKey) => {
        if (localX25519PublicKey) contacts.keys.setLocalKey(identity.public_key, localX25519PublicKey);
        await keysLoaded;
        await replicationStates.loadLocalSiteId();
        localProfile.use(identity.display_name ?? "");
        const user = { peerId: identity.public_key, displayName: () => localProfile.displayName };
        keep(installContacts(features, contacts, user.displayName));
        keep(installDirectMessages(features, directMessages, user));
        keep(installGroups(features, groupMessages, user));
        keep(installPresence(features, presenceTracker));
        keep(await installTransfers(features, fileTransfers, user));
        keep(installCalls(features, callManager));
        historySync.setSharedGroupLookup(sharedGroupIds);
        keep(installHistorySync(features, historySync, identity.public_key));
      },
    });
    if (!layer) return;
    if (cancelled) {
      layer.stop();
      return;
    }
    const started = layer;
    // A name saved in settings is registered with the server at once.
    started.setDisplayName(localProfile.displayName);
    keep(localProfile.changes.subscribe(() => started.setDisplayName(localProfile.displayName)));
    onNetwork(layer);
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
