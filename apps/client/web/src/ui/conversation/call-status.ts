import type { ActiveCall } from "../../engine/calls";

/** Whole minutes, a colon and two-digit seconds. */
export function formatElapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export function callStatusText(call: ActiveCall, now: number): string {
  if (call.state === "ringing" && call.direction === "outgoing") return "Ringing...";
  if (call.state === "active" && call.startedAt !== null) return formatElapsed(now - call.startedAt);
  return "Connecting...";
}

const hasLiveVideo = (stream: MediaStream | null) => stream?.getVideoTracks().some((track) => track.enabled) ?? false;

/** Video is shown for a video call with the camera on and remote video, or whenever the peer shares a screen. */
export function showsVideoArea(call: ActiveCall): boolean {
  return (call.mediaType === "video" && !call.isVideoOff && hasLiveVideo(call.remoteStream)) || call.remoteIsScreenSharing;
}

export function showsLocalPreview(call: ActiveCall): boolean {
  return !call.isVideoOff && (call.localStream?.getVideoTracks().length ?? 0) > 0;
}
