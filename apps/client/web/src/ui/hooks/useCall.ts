import { useEffect, useState } from "react";
import { callManager, type CallManager } from "../../engine/calls";
import { useChanges } from "./useChanges";

/** The call manager; the caller re-renders whenever the call or its error changes. */
export function useCall(): CallManager {
  useChanges(callManager.changes);
  return callManager;
}

/** Whether this peer is calling us right now and nobody has answered yet. */
export function useIsCallingUs(peerId: string): boolean {
  const call = useCall().activeCall;
  return call?.peerId === peerId && call.state === "ringing" && call.direction === "incoming";
}

/** The time now, refreshed every second while `ticking`. */
export function useSecondTicks(ticking: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (!ticking) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking]);
  return now;
}
