import { log } from "../../diagnostics/logger";
import type { PeerLinks } from "../../network/peer-channel";
import { wire } from "../../network/protocol";

/** Calls this close together make one push. */
export const PUSH_DELAY_MS = 200;

/** Tells the user's other device, over the link to the user's own peer id, that new messages exist. */
export class OwnDevicePush {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly links: PeerLinks,
    private readonly localPeerId: string,
  ) {}

  /** Each call restarts the wait, so a burst of messages ends in one push. */
  push(): void {
    if (!this.links.channelTo(this.localPeerId).isOpen) return;
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      const device = this.links.channelTo(this.localPeerId);
      if (device.isOpen && device.send(wire({ type: "cr-sync-push" }))) {
        log.sync.info("pushed sync notification to same-identity device");
      }
    }, PUSH_DELAY_MS);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
