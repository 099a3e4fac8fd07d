import { incomingCallText } from "../../engine/calls";
import { useCall } from "../hooks/useCall";
import { CallPanel } from "./CallPanel";
import "./calls.css";

/** Under the header of a direct conversation: the call error, the incoming call bar or the call panel. */
export function CallArea({ peerId, name }: { peerId: string; name: string }) {
  const manager = useCall();
  const call = manager.activeCall?.peerId === peerId ? manager.activeCall : null;
  const incoming = call?.state === "ringing" && call.direction === "incoming";
  return (
    <>
      {manager.callError && (
        <div className="call-error" role="alert">
          {manager.callError}
        </div>
      )}
      {call && incoming && (
        <div className="banner incoming-call">
          <span>{incomingCallText(name, call.mediaType)}</span>
          <button type="button" className="small accent" onClick={() => void manager.answerCall()}>
            Accept
          </button>
          <button type="button" className="small danger" onClick={() => manager.declineCall()}>
            Decline
          </button>
        </div>
      )}
      {call && !incoming && <CallPanel call={call} name={name} />}
    </>
  );
}
