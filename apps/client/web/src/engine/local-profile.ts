import { invoke } from "../bridge/invoke";
import { log } from "../diagnostics/logger";
import { ChangeNotifier } from "../lib/change-notifier";

/**
 * The local user's display name as the running engine uses it. Features read it at each send, so a
 * name saved in settings reaches outgoing messages, contact requests and the server at once instead
 * of after the next reload. It also knows the local peer id from the engine's first step, so that
 * views can show stored conversations while the network is still starting.
 */
export class LocalProfile {
  readonly changes = new ChangeNotifier();
  private name = "";
  private id = "";

  get displayName(): string {
    return this.name;
  }

  /** The unlocked identity's peer id; empty until it is read. */
  get peerId(): string {
    return this.id;
  }

  /** Reads the unlocked identity's peer id from the host (a failure leaves it empty; the network step logs it). */
  async loadPeerId(): Promise<void> {
    try {
      const identity = await invoke<{ public_key: string } | null>("get_identity_info");
      if (!identity || identity.public_key === this.id) return;
      this.id = identity.public_key;
      this.changes.notify();
    } catch (error) {
      log.app.debug("local peer id not read yet:", error);
    }
  }

  /** The name in use from now on; set at the engine's start from the unlocked identity. */
  use(name: string): void {
    if (name === this.name) return;
    this.name = name;
    this.changes.notify();
  }

  /** Stores the name in the host, then uses it; rejects with the host's error sentence and changes nothing. */
  async saveDisplayName(name: string): Promise<void> {
    await invoke("update_display_name", { displayName: name });
    this.use(name);
  }
}

export const localProfile = new LocalProfile();
