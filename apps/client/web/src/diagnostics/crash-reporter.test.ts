// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { invoke } from "../bridge/invoke";
import { setHostTransport } from "../bridge/host-transport";
import { useRealHostPerTest } from "../bridge/test-host";
import { CrashReporter, osFromUserAgent, type CrashReport } from "./crash-reporter";

function errorEvent(init: ErrorEventInit): Event {
  return new ErrorEvent("error", init);
}

function rejectionEvent(reason: unknown): Event {
  const event = new Event("unhandledrejection");
  Object.defineProperty(event, "reason", { value: reason });
  return event;
}

async function captured(event: Event): Promise<CrashReport> {
  const reporter = new CrashReporter(invoke, () => "Mozilla/5.0 (X11; Linux x86_64)");
  const page = new EventTarget();
  reporter.installCrashCapture(page);
  page.dispatchEvent(event);
  await vi.waitFor(async () => expect(await invoke<CrashReport[]>("db_get_crash_reports")).toHaveLength(1));
  const [stored] = await invoke<CrashReport[]>("db_get_crash_reports");
  expect(reporter.reports[0]).toEqual(stored);
  return stored!;
}

describe("CrashReporter", () => {
  const host = useRealHostPerTest();

  it("records an uncaught error with its stack cut to 4096 characters", async () => {
    const error = new Error("x".repeat(5000));
    error.stack = `Error: boom\n${"    at frame\n".repeat(1000)}`;
    const report = await captured(errorEvent({ error, message: "ignored" }));
    expect(report).toMatchObject({ error: "x".repeat(4096), source: "window-error", appVersion: "0.4.7", os: "linux" });
    expect(report.stack).toHaveLength(4096);
    expect(report.id).toMatch(/^crash-[0-9a-f]+-[0-9a-z]{6}$/);
    expect(Math.abs(report.timestamp - Date.now() / 1000)).toBeLessThan(60);
  });

  it.each([
    ["an error event without an error object", errorEvent({ message: "Script error.", filename: "app.js", lineno: 3, colno: 7 }), "Script error.", "app.js:3:7", "window-error"],
    ["an error event with nothing", errorEvent({}), "unknown error", ":0:0", "window-error"],
    ["a rejection with a plain text", rejectionEvent("network down"), "network down", "", "unhandled-rejection"],
    ["a rejection without a reason", rejectionEvent(undefined), "unknown rejection", "", "unhandled-rejection"],
  ])("records %s", async (_label, event, message, stack, source) => {
    expect(await captured(event)).toMatchObject({ error: message, stack, source });
  });

  it("lists newest first, clears, and keeps the opt-in flag", async () => {
    const reporter = new CrashReporter(invoke, () => "");
    await reporter.recordCrash("first", "", "view-error-boundary");
    await reporter.recordCrash("second", "", "view-error-boundary");
    expect(reporter.reports.map((r) => r.error)).toEqual(["second", "first"]);

    const fresh = new CrashReporter(invoke);
    await fresh.loadCrashReports();
    expect(fresh.reports).toHaveLength(2);
    await fresh.loadCrashReportingEnabled();
    expect(fresh.enabled).toBe(false);
    await fresh.setCrashReportingEnabled(true);
    await fresh.clearCrashReports();
    expect(fresh.reports).toEqual([]);

    const after = new CrashReporter(invoke);
    await after.loadCrashReports();
    await after.loadCrashReportingEnabled();
    expect(after.reports).toEqual([]);
    expect(after.enabled).toBe(true);
  });

  it("keeps the report in memory and logs when the host cannot store it", async () => {
    setHostTransport({ call: async () => Promise.reject("insert crash report failed: disk full") });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const reporter = new CrashReporter(invoke);
      await reporter.recordCrash("boom", "", "view-error-boundary");
      expect(reporter.reports).toHaveLength(1);
      expect(logged).toHaveBeenCalledWith("[db]", "failed to persist crash report:", "insert crash report failed: disk full");
    } finally {
      logged.mockRestore();
      setHostTransport(host.current().transport);
    }
  });

});

describe("osFromUserAgent", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (Linux; Android 14)", "linux"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "macos"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0)", "ios"],
    ["Android/14", "android"],
    ["", "unknown"],
  ])("names the platform of %s as %s", (agent, os) => {
    expect(osFromUserAgent(agent)).toBe(os);
  });
});
