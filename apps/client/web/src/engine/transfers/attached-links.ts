import type { PacedChannel, PacedLinks } from "../../network/peer-channel";

function closedChannel(peerId: string): PacedChannel {
  return { peerId, isOpen: false, send: () => false, trySend: () => "dropped", waitForDrain: () => Promise.resolve() };
}

/** The engine's links once attached; until then every channel is closed, so nothing is sent. */
export class AttachedLinks implements PacedLinks {
  private links: PacedLinks | null = null;

  attach(links: PacedLinks | null): void {
    this.links = links;
  }

  channelTo(peerId: string): PacedChannel {
    return this.links?.channelTo(peerId) ?? closedChannel(peerId);
  }

  sendTo(peerId: string, text: string): boolean {
    return this.links?.sendTo(peerId, text) ?? false;
  }

  getConnectedPeerIds(): Set<string> {
    return this.links?.getConnectedPeerIds() ?? new Set();
  }
}
