import { readStored } from "../../lib/web-storage";

export const AUDIO_INPUT_KEY = "quorvale:audioInputDeviceId";
export const AUDIO_OUTPUT_KEY = "quorvale:audioOutputDeviceId";
/** The STUN server the bot voice connection uses when the signaling server gave none; empty contacts nobody. */
export const BOT_VOICE_STUN_KEY = "quorvale:botVoiceStunServer";

export const PERMISSION_DENIED_TEXT = "Microphone/camera permission denied";
export const NO_MEDIA_TEXT = "Could not access microphone/camera";

/** Where capture comes from; the page's `navigator.mediaDevices` in the app. */
export type MediaSource = Pick<MediaDevices, "getUserMedia" | "getDisplayMedia">;

export function pageMediaSource(): MediaSource {
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    getDisplayMedia: (options) => navigator.mediaDevices.getDisplayMedia(options),
  };
}

/** The stored microphone as an exact device, else the default one; video without further wishes. */
export function obtainMedia(source: MediaSource, video: boolean): Promise<MediaStream> {
  const deviceId = readStored(AUDIO_INPUT_KEY);
  const audio: MediaTrackConstraints | boolean = deviceId ? { deviceId: { exact: deviceId } } : true;
  return source.getUserMedia({ audio, video });
}

export function mediaErrorText(error: unknown): string {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  return name === "NotAllowedError" || name === "SecurityError" ? PERMISSION_DENIED_TEXT : NO_MEDIA_TEXT;
}

export function stopTracks(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}
