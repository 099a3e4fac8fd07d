import { createContext, useContext, type ReactNode } from "react";
import { directMessages, type DirectMessagesApi } from "../../engine/direct-messages";
import { useChanges } from "./useChanges";

const DirectMessagesContext = createContext<DirectMessagesApi>(directMessages);

/** Hands the views another direct-messages feature than the app's own (tests hand a recording one). */
export function DirectMessagesProvider({ api, children }: { api: DirectMessagesApi; children: ReactNode }) {
  return <DirectMessagesContext.Provider value={api}>{children}</DirectMessagesContext.Provider>;
}

/** The direct-messages operations. */
export function useDirectMessages(): DirectMessagesApi {
  return useContext(DirectMessagesContext);
}

/** Whether the peer is shown as typing; only the caller re-renders when that changes. */
export function usePeerTyping(peerId: string): boolean {
  const api = useDirectMessages();
  useChanges(api.changes);
  return api.typingPeerIds.has(peerId);
}
