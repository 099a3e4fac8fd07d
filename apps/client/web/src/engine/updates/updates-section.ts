import { ChangeNotifier } from "../../lib/change-notifier";
import { errorText } from "../../lib/error-text";
import { hostUpdateFacilities, type UpdateFacilities } from "./update-checker";

/** What the settings section shows; errors carry the updater's own sentence. */
export type UpdatesSectionState =
  | { status: "idle" }
  | { status: "checking" }
  | { status: "up-to-date" }
  | { status: "available"; version: string }
  | { status: "downloading" }
  | { status: "error"; message: string };

/** The manual check of the settings screen: unlike the periodic one, it shows what went wrong. */
export class UpdatesSectionModel {
  readonly changes = new ChangeNotifier();
  private current: UpdatesSectionState = { status: "idle" };

  constructor(private readonly facilities: UpdateFacilities = hostUpdateFacilities) {}

  get state(): UpdatesSectionState {
    return this.current;
  }

  async check(): Promise<void> {
    this.set({ status: "checking" });
    try {
      const update = await (await this.facilities.updater()).check();
      this.set(update ? { status: "available", version: update.version } : { status: "up-to-date" });
    } catch (error) {
      this.set({ status: "error", message: errorText(error) });
    }
  }

  /** Checks once more so the host installs exactly what it offers now; finding nothing leaves it downloading. */
  async downloadAndInstall(): Promise<void> {
    this.set({ status: "downloading" });
    try {
      const update = await (await this.facilities.updater()).check();
      if (!update) return;
      await update.downloadAndInstall();
      await (await this.facilities.process()).relaunch();
    } catch (error) {
      this.set({ status: "error", message: errorText(error) });
    }
  }

  private set(state: UpdatesSectionState): void {
    this.current = state;
    this.changes.notify();
  }
}
