import { log, peer8 } from "../../diagnostics/logger";
import { metrics } from "../../diagnostics/metrics";
import { ruleFor } from "./checks";
import { isNonEmptyString, isRecord } from "./fields";
import { handlerFor } from "./handlers";
import type { MessageContext } from "./message-context";
import { exceedsMessageSize } from "./message-size";
import type { CallSignalMessage, PeerMessageType } from "./messages";
import { allowRate } from "./rate-limit";
import { rejectPeerMessage, rejectPeerMessageWith } from "./rejection";
import { withoutRepeats } from "./repeats";
import { PROTOCOL_VERSION } from "./version";

/**
 * The receive pipeline for one text from a peer: size, type, version, rate limit, field checks,
 * repeat suppression, then the type's handler. Any failure ends this message only.
 */
export async function dispatchPeerMessage(context: MessageContext, peerId: string, text: string): Promise<void> {
  if (exceedsMessageSize(text)) {
    rejectPeerMessageWith(`rejected oversized message from ${peer8(peerId)}`);
    return;
  }
  try {
    const parsed: unknown = JSON.parse(text);
    if (!isRecord(parsed) || !isNonEmptyString(parsed.type)) {
      rejectPeerMessage("rejected message without type from", peerId);
      return;
    }
    const type = parsed.type;
    if (type === "voice-sdp" || type === "voice-ice") {
      await context.onCallSignal(peerId, parsed as CallSignalMessage);
      return;
    }
    if (typeof parsed.v === "number" && parsed.v > PROTOCOL_VERSION) {
      log.webrtc.warn(`peer ${peer8(peerId)} uses protocol v${parsed.v} (we support v${PROTOCOL_VERSION})`);
    }
    const rule = ruleFor(type);
    if (!rule) {
      rejectPeerMessage("rejected unknown message type from", peerId);
      return;
    }
    // A refused message is never examined further.
    if (rule.rateKey && !allowRate(peerId, rule.rateKey)) return;
    const checked = rule.check(parsed, peerId, context);
    if (!checked.ok) {
      if (checked.warning) rejectPeerMessage(checked.warning, peerId);
      else if (checked.sentence) rejectPeerMessageWith(checked.sentence);
      return;
    }
    const message = withoutRepeats(checked.message, peerId);
    if (!message) return;
    const handler = handlerFor(type as PeerMessageType);
    if (!handler) {
      log.webrtc.debug("no handler for peer message", type);
      return;
    }
    await handler(context, peerId, message);
  } catch (error) {
    metrics.increment("webrtc.rejected");
    log.webrtc.warn("invalid message from", peer8(peerId), error);
  }
}
