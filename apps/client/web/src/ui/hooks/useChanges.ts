import { useCallback, useSyncExternalStore } from "react";
import type { ChangeNotifier } from "../../lib/change-notifier";

/** Re-renders the caller whenever any of the notifiers fires; returns the sum of their versions. */
export function useChanges(...notifiers: ChangeNotifier[]): number {
  const subscribe = useCallback(
    (onChange: () => void) => {
      const removals = notifiers.map((notifier) => notifier.subscribe(onChange));
      return () => removals.forEach((remove) => remove());
    },
    // The notifiers are process-wide singletons; their identities never change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  return useSyncExternalStore(subscribe, () => notifiers.reduce((sum, notifier) => sum + notifier.version, 0));
}

/**
 * One value read from a store: the caller re-renders only when that value changes, not whenever the
 * notifier fires. `read` must give a primitive or an object kept between calls.
 */
export function useChangedValue<T>(notifier: ChangeNotifier, read: () => T): T {
  const subscribe = useCallback((onChange: () => void) => notifier.subscribe(onChange), [notifier]);
  return useSyncExternalStore(subscribe, read);
}
