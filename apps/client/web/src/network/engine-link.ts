import type { ManagedLink } from "./connection-manager";
import type { SignalPayload } from "./signaling-types";

/** What the network layer needs of a link beyond the registry's needs. */
export interface EngineLink extends ManagedLink {
  createOffer(): Promise<void>;
  handleSignal(payload: SignalPayload): Promise<void>;
}
