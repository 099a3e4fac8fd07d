import { Mic, MicOff, MonitorUp, MonitorX, PhoneOff, Video, VideoOff } from "lucide-react";
import type { ActiveCall } from "../../engine/calls";
import { useCall, useSecondTicks } from "../hooks/useCall";
import { PeerAvatar } from "../sidebar/PeerAvatar";
import { callStatusText, showsLocalPreview, showsVideoArea } from "./call-status";
import { IconButton } from "./IconButton";
import { MediaPlayer } from "./MediaPlayer";

function CallVideo({ call }: { call: ActiveCall }) {
  return (
    <div className={call.remoteIsScreenSharing ? "call-video screen" : "call-video"}>
      {call.remoteIsScreenSharing && <span className="screen-label">Screen shared</span>}
      {call.remoteStream && <MediaPlayer stream={call.remoteStream} kind="video" className="remote-video" />}
      {call.localStream && showsLocalPreview(call) && (
        <MediaPlayer stream={call.localStream} kind="video" className="local-preview" muted />
      )}
    </div>
  );
}

/** The call with the open conversation's peer: what is seen and heard of it, its status and its controls. */
export function CallPanel({ call, name }: { call: ActiveCall; name: string }) {
  const manager = useCall();
  const now = useSecondTicks(call.state === "active");
  const video = showsVideoArea(call);
  return (
    <section className="call-panel" aria-label="Call">
      {video ? (
        <CallVideo call={call} />
      ) : (
        <div className="call-peer">
          <PeerAvatar peerId={call.peerId} size={64} />
          <span className="call-peer-name">{name}</span>
          {call.remoteStream && <MediaPlayer stream={call.remoteStream} kind="audio" />}
        </div>
      )}
      <div className="call-status" aria-live="off">
        {callStatusText(call, now)}
      </div>
      <div className="call-controls">
        <IconButton label={call.isMuted ? "Unmute" : "Mute"} onClick={() => manager.toggleMute()}>
          {call.isMuted ? <MicOff size={18} /> : <Mic size={18} />}
        </IconButton>
        {call.mediaType === "video" && (
          <IconButton label={call.isVideoOff ? "Turn on camera" : "Turn off camera"} onClick={() => void manager.toggleVideo()}>
            {call.isVideoOff ? <VideoOff size={18} /> : <Video size={18} />}
          </IconButton>
        )}
        {call.state === "active" && (
          <IconButton
            label={call.isScreenSharing ? "Stop screen sharing" : "Share screen"}
            onClick={() => void manager.toggleScreenShare()}
          >
            {call.isScreenSharing ? <MonitorX size={18} /> : <MonitorUp size={18} />}
          </IconButton>
        )}
        <IconButton label="End call" className="end-call" onClick={() => manager.endCall()}>
          <PhoneOff size={18} />
        </IconButton>
      </div>
    </section>
  );
}
