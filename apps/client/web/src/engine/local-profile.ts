import { invoke } from "../bridge/invoke";
import { ChangeNotifier } from "../lib/change-notifier";

/**
 * The local user's display name as the running engine uses it. Features read it at each send, so a
 * name saved in settings reaches outgoing messages, contact requests and the server at once instead
 * of after the next reload.
 */
export class LocalProfile {
  readonly changes = new ChangeNotifier();
  private name = "";

  get displayName(): string {
    return this.name;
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
