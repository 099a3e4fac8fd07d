import { useEffect, useState, type ReactNode } from "react";
import { startMessagingEngine } from "../../engine/start-messaging-engine";
import type { NetworkLayer } from "../../network/network-layer";
import type { PeerLink } from "../../network/peer-link";
import { NetworkProvider } from "../hooks/NetworkProvider";
import { exposeAutomationHooks } from "./automation-hooks";

/** Starts the engine when the main screen mounts and tears it down when it goes. */
export function MessagingEngine({ children }: { children: ReactNode }) {
  const [layer, setLayer] = useState<NetworkLayer<PeerLink> | null>(null);
  useEffect(() => {
    const session = startMessagingEngine(setLayer);
    return () => session.stop();
  }, []);
  useEffect(() => (layer ? exposeAutomationHooks(layer.links) : undefined), [layer]);
  return <NetworkProvider layer={layer}>{children}</NetworkProvider>;
}
