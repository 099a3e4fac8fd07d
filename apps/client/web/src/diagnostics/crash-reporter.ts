import { ChangeNotifier } from "../lib/change-notifier";
import { APP_VERSION } from "./app-version";
import { log } from "./logger";

export type CrashSource = "window-error" | "unhandled-rejection" | "view-error-boundary";

/** A crash report as stored and listed by the host. */
export interface CrashReport {
  id: string;
  timestamp: number;
  error: string;
  stack: string;
  appVersion: string;
  os: string;
  source: string;
}

const MAX_FIELD_LENGTH = 4096;
const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

/** The platform named by a user agent, tested in a fixed order. */
export function osFromUserAgent(userAgent: string): string {
  if (userAgent.includes("Win")) return "windows";
  if (userAgent.includes("Mac")) return "macos";
  if (userAgent.includes("Linux")) return "linux";
  if (userAgent.includes("iPhone") || userAgent.includes("iPad")) return "ios";
  if (userAgent.includes("Android")) return "android";
  return "unknown";
}

function reportId(now: number): string {
  // 36 does not divide 256, so bytes of 252 and above are redrawn to keep the characters uniform.
  let suffix = "";
  while (suffix.length < 6) {
    for (const byte of crypto.getRandomValues(new Uint8Array(8))) {
      if (byte < 252 && suffix.length < 6) suffix += BASE36[byte % 36];
    }
  }
  return `crash-${now.toString(16)}-${suffix}`;
}

function describeRejection(reason: unknown): { message: string; stack: string } {
  if (reason instanceof Error) return { message: reason.message, stack: reason.stack ?? "" };
  if (reason === undefined || reason === null) return { message: "unknown rejection", stack: "" };
  // eslint-disable-next-line @typescript-eslint/no-base-to-string -- a reason of any kind is recorded as String() renders it
  return { message: String(reason), stack: "" };
}

/** Page events the reporter listens to; the window in the app, an EventTarget in tests. */
type ErrorEvents = Pick<Window, "addEventListener">;

/** Runs a host command the way the bridge's `invoke` does; the reports are kept through it. */
export type HostCall = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

/**
 * Records uncaught errors, unhandled rejections and view failures as crash reports kept in the local
 * database. Reports are recorded whether or not the user opted in; nothing is ever sent anywhere.
 */
export class CrashReporter {
  readonly changes = new ChangeNotifier();
  private list: CrashReport[] = [];
  private enabledFlag = false;
  private installed = false;

  constructor(
    private readonly callHost: HostCall,
    private readonly userAgent: () => string = () => globalThis.navigator?.userAgent ?? "",
  ) {}

  /** Newest first. */
  get reports(): readonly CrashReport[] {
    return this.list;
  }

  get enabled(): boolean {
    return this.enabledFlag;
  }

  installCrashCapture(target: ErrorEvents): void {
    if (this.installed) return;
    this.installed = true;
    target.addEventListener("error", (event: ErrorEvent) => {
      const error: unknown = event.error;
      const message = (error instanceof Error && error.message) || event.message || "unknown error";
      const stack =
        error instanceof Error && error.stack ? error.stack : `${event.filename ?? ""}:${event.lineno ?? 0}:${event.colno ?? 0}`;
      void this.recordCrash(message, stack, "window-error");
    });
    target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
      const { message, stack } = describeRejection(event.reason);
      void this.recordCrash(message, stack, "unhandled-rejection");
    });
  }

  /** Updates the list at once; the returned promise settles when the write has (never rejects). */
  recordCrash(message: string, stack: string, source: CrashSource): Promise<void> {
    const now = Date.now();
    const report: CrashReport = {
      id: reportId(now),
      timestamp: Math.floor(now / 1000),
      error: message.slice(0, MAX_FIELD_LENGTH),
      stack: stack.slice(0, MAX_FIELD_LENGTH),
      appVersion: APP_VERSION,
      os: osFromUserAgent(this.userAgent()),
      source,
    };
    this.list = [report, ...this.list];
    this.changes.notify();
    return this.callHost("db_add_crash_report", { report }).then(
      () => undefined,
      (error: unknown) => log.db.error("failed to persist crash report:", error),
    );
  }

  async loadCrashReports(): Promise<void> {
    try {
      this.list = await this.callHost<CrashReport[]>("db_get_crash_reports");
      this.changes.notify();
    } catch (error) {
      log.db.error("failed to load crash reports:", error);
    }
  }

  async clearCrashReports(): Promise<void> {
    this.list = [];
    this.changes.notify();
    try {
      await this.callHost("db_clear_crash_reports");
    } catch (error) {
      log.db.error("failed to clear crash reports:", error);
    }
  }

  async loadCrashReportingEnabled(): Promise<void> {
    try {
      this.enabledFlag = await this.callHost<boolean>("db_get_crash_reporting_enabled");
      this.changes.notify();
    } catch (error) {
      log.db.error("failed to load crash reporting enabled:", error);
    }
  }

  async setCrashReportingEnabled(enabled: boolean): Promise<void> {
    this.enabledFlag = enabled;
    this.changes.notify();
    try {
      await this.callHost("db_set_crash_reporting_enabled", { enabled });
    } catch (error) {
      log.db.error("failed to set crash reporting enabled:", error);
    }
  }
}
