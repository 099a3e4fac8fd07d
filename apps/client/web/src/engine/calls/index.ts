import { CallManager } from "./call-manager";

export { CallManager, CALL_ERROR_MS, RING_TIMEOUT_MS } from "./call-manager";
export { AUDIO_INPUT_KEY, AUDIO_OUTPUT_KEY, BOT_VOICE_STUN_KEY } from "./call-media";
export { isStunUrl } from "./bot-voice";
export type { ActiveCall, MediaType } from "./call-model";
export { incomingCallText, installCalls } from "./install-calls";

/** The app's one call manager; the engine attaches it to its links when it starts. */
export const callManager = new CallManager();
