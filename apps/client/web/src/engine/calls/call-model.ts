export type MediaType = "audio" | "video";

/** The one call there may be; replaced as a whole on every change so that views re-render. */
export interface ActiveCall {
  readonly peerId: string;
  readonly state: "ringing" | "active";
  /** As offered; becomes "video" when the local user turns the camera on during the call. */
  readonly mediaType: MediaType;
  readonly direction: "outgoing" | "incoming";
  readonly localStream: MediaStream | null;
  readonly remoteStream: MediaStream | null;
  /** Local time in milliseconds at which the call became active. */
  readonly startedAt: number | null;
  readonly isMuted: boolean;
  readonly isVideoOff: boolean;
  readonly isScreenSharing: boolean;
  readonly remoteIsScreenSharing: boolean;
}

export function isMediaType(value: unknown): value is MediaType {
  return value === "audio" || value === "video";
}

export function newCall(peerId: string, mediaType: MediaType, direction: ActiveCall["direction"]): ActiveCall {
  return {
    peerId,
    state: "ringing",
    mediaType,
    direction,
    localStream: null,
    remoteStream: null,
    startedAt: null,
    isMuted: false,
    isVideoOff: false,
    isScreenSharing: false,
    remoteIsScreenSharing: false,
  };
}
