import { log, peer8 } from "../../diagnostics/logger";
import { metrics } from "../../diagnostics/metrics";

/** Logs a refused peer message as "{text} {peer8}" and counts it; handlers use it for their own checks too. */
export function rejectPeerMessage(text: string, peerId: string): void {
  log.webrtc.warn(text, peer8(peerId));
  metrics.increment("webrtc.rejected");
}

/** For refusals whose text names the peer inside the sentence. */
export function rejectPeerMessageWith(sentence: string): void {
  log.webrtc.warn(sentence);
  metrics.increment("webrtc.rejected");
}
