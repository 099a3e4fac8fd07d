import type { PeerLinks } from "./peer-channel";

export interface SentMessage {
  to: string;
  message: Record<string, unknown>;
}

/** Links to the peers in `open` (changed by the test as links come and go), recording what was sent to each. */
export function recordingLinks(open: Set<string>): PeerLinks & { sent: SentMessage[] } {
  const sent: SentMessage[] = [];
  const sendTo = (to: string, text: string) => {
    if (!open.has(to)) return false;
    sent.push({ to, message: JSON.parse(text) as Record<string, unknown> });
    return true;
  };
  return {
    sent,
    sendTo,
    getConnectedPeerIds: () => new Set(open),
    channelTo: (peerId) => ({
      peerId,
      get isOpen() {
        return open.has(peerId);
      },
      send: (text) => sendTo(peerId, text),
    }),
  };
}
