import { useEffect, useState, type ReactNode } from "react";
import { NetworkProvider } from "../hooks/NetworkProvider";
import type { EngineLink } from "../../network/engine-link";
import type { NetworkLayer } from "../../network/network-layer";
import type { PeerLink } from "../../network/peer-link";
import { startMessagingEngine } from "../../engine/start-messaging-engine";

/** Starts the engine when the main screen mounts and tears it down when it goes. */
export function MessagingEngine({ children }: { children: ReactNode }) {
  const [layer, setLayer] = useState<NetworkLayer<PeerLink> | null>(null);
  useEffect(() => {
    const session = startMessagingEngine(setLayer);
    return () => session.stop();
  }, []);
  // Views read the link-independent part of the layer only.
  return <NetworkProvider layer={layer as NetworkLayer<EngineLink> | null}>{children}</NetworkProvider>;
}
