import { log } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";
import type { AvailableUpdate } from "./updater-facility";

/** What the banner shows: the version offered (or none), whether the user closed it, whether it installs. */
export interface UpdateState {
  version: string | null;
  dismissed: boolean;
  installing: boolean;
}

export const UPDATE_CHECK_INTERVAL_MS = 300_000;

/** The host facilities the updates use, loaded only when first needed. */
export interface UpdateFacilities {
  updater(): Promise<{ check(): Promise<AvailableUpdate | null> }>;
  process(): Promise<{ relaunch(): Promise<void> }>;
}

export const hostUpdateFacilities: UpdateFacilities = {
  updater: () => import("./updater-facility"),
  process: () => import("./process-facility"),
};

/**
 * The periodic check behind the update banner: at start and every five minutes while the main screen
 * is up. A failed check only logs; the banner keeps what it showed.
 */
export class UpdateChecker {
  readonly changes = new ChangeNotifier();
  private current: UpdateState = { version: null, dismissed: false, installing: false };
  private handle: AvailableUpdate | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly facilities: UpdateFacilities = hostUpdateFacilities) {}

  get state(): UpdateState {
    return this.current;
  }

  startUpdateChecks(): void {
    if (this.timer !== null) return;
    void this.checkNow();
    this.timer = setInterval(() => void this.checkNow(), UPDATE_CHECK_INTERVAL_MS);
  }

  stopUpdateChecks(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  async checkNow(): Promise<void> {
    let update: AvailableUpdate | null;
    try {
      update = await (await this.facilities.updater()).check();
    } catch (error) {
      log.app.warn("update check failed", error);
      return;
    }
    if (!update) return;
    this.handle = update;
    // Closing the banner holds for that version only; another one shows again.
    const dismissed = update.version === this.current.version && this.current.dismissed;
    this.change({ version: update.version, dismissed });
    log.app.info("update available:", update.version);
  }

  async installUpdate(): Promise<void> {
    const handle = this.handle;
    if (!handle || this.current.installing) return;
    this.change({ installing: true });
    try {
      await handle.downloadAndInstall();
      await (await this.facilities.process()).relaunch();
    } catch (error) {
      log.app.error("update install failed:", error);
      this.change({ installing: false });
    }
  }

  dismissUpdate(): void {
    this.change({ dismissed: true });
  }

  private change(part: Partial<UpdateState>): void {
    this.current = { ...this.current, ...part };
    this.changes.notify();
  }
}
