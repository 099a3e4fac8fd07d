import { createContext, useCallback, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { rotateIdentity, type RotationResult } from "../../engine/contacts";
import type { NetworkLayer, NetworkSnapshot } from "../../network/network-layer";

/**
 * The one object of state and operations that every view reads. Later parts of the engine add their
 * operations here as they arrive.
 */
export interface NetworkApi extends NetworkSnapshot {
  switchNode(url: string): void;
  /** Moves to the identity the new credentials derive and tells every peer whose link is open. */
  rotateIdentity: (currentPassword: string, newUsername: string, newPassword: string) => Promise<RotationResult>;
}

/** What the views may use of the network layer: its state and the operations they offer. */
export type NetworkSource = Pick<NetworkLayer, "changes" | "snapshot" | "switchNode" | "links">;

const NetworkContext = createContext<NetworkSource | null>(null);

export function NetworkProvider({ layer, children }: { layer: NetworkSource | null; children: ReactNode }) {
  return <NetworkContext.Provider value={layer}>{children}</NetworkContext.Provider>;
}

/** The current network state and operations, or null before the engine has started. */
export function useNetwork(): NetworkApi | null {
  const layer = useContext(NetworkContext);
  const subscribe = useCallback(
    (onChange: () => void) => (layer ? layer.changes.subscribe(onChange) : () => undefined),
    [layer],
  );
  const snapshot = useSyncExternalStore(subscribe, () => layer?.snapshot() ?? null);
  return useMemo(
    () =>
      layer && snapshot
        ? {
            ...snapshot,
            switchNode: (url: string) => layer.switchNode(url),
            rotateIdentity: (currentPassword: string, newUsername: string, newPassword: string) =>
              rotateIdentity(layer.links, currentPassword, newUsername, newPassword),
          }
        : null,
    [layer, snapshot],
  );
}
