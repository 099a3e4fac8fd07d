import { createContext, useContext, type ReactNode } from "react";
import { fileTransfers, type TransfersApi } from "../../engine/transfers";
import { useChangedValue, useChanges } from "./useChanges";

const TransfersContext = createContext<TransfersApi>(fileTransfers);

/** Lends the views a transfers feature other than the app's own, as tests do. */
export function TransfersProvider({ api, children }: { api: TransfersApi; children: ReactNode }) {
  return <TransfersContext.Provider value={api}>{children}</TransfersContext.Provider>;
}

/** The transfers feature; the caller re-renders whenever its offers or transfers change. */
export function useTransfers(): TransfersApi {
  const api = useContext(TransfersContext);
  useChanges(api.changes);
  return api;
}

/** One value read from the transfers feature; the caller re-renders when it changes, not with every step of progress. */
export function useTransfersSelection<T>(select: (api: TransfersApi) => T): T {
  const api = useContext(TransfersContext);
  return useChangedValue(api.changes, () => select(api));
}
