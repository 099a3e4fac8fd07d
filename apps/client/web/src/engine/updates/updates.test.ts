import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../../bridge/host-transport";
import { UpdateChecker, UPDATE_CHECK_INTERVAL_MS, UpdatesSectionModel } from "./index";

/**
 * The host's updater and process facilities as the bridge reaches them: each check answers with the
 * next scripted outcome (a release, null, or an error sentence the call rejects with).
 */
interface FakeHost {
  checks: (string | null | { error: string })[];
  installOutcome: { error: string } | null;
  calls: { command: string; args: Record<string, unknown> }[];
  commands(): string[];
}

const release = (version: string) => ({ version, currentVersion: "0.4.7", date: "2026-12-01T00:00:00Z", body: "notes" });

function installFakeHost(): FakeHost {
  const host: FakeHost = {
    checks: [],
    installOutcome: null,
    calls: [],
    commands: () => host.calls.map((call) => call.command),
  };
  setHostTransport({
    call(command, args) {
      host.calls.push({ command, args });
      if (command === "plugin:updater|check") {
        const next = host.checks.length > 1 ? host.checks.shift() : host.checks[0];
        if (next === undefined || next === null) return Promise.resolve(null);
        if (typeof next === "object") return Promise.reject(next.error);
        return Promise.resolve(release(next));
      }
      if (command === "plugin:updater|download_and_install") {
        return host.installOutcome ? Promise.reject(host.installOutcome.error) : Promise.resolve(null);
      }
      if (command === "plugin:process|restart") return Promise.resolve(null);
      return Promise.reject(`Command ${command} not found`);
    },
  });
  return host;
}

let host: FakeHost;
let warnings: string[];
let errors: string[];

beforeEach(() => {
  host = installFakeHost();
  warnings = [];
  errors = [];
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation((...parts: unknown[]) => void warnings.push(parts.slice(1).join(" ")));
  vi.spyOn(console, "error").mockImplementation((...parts: unknown[]) => void errors.push(parts.slice(1).join(" ")));
});

afterEach(() => {
  setHostTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the periodic check behind the banner", () => {
  // Each step: what the updater answers, whether the user closes the banner afterwards, and what the banner then holds.
  const steps = [
    { answer: null, dismiss: false, shown: { version: null, dismissed: false } },
    { answer: "0.5.0", dismiss: false, shown: { version: "0.5.0", dismissed: false } },
    { answer: "0.5.0", dismiss: true, shown: { version: "0.5.0", dismissed: true } },
    { answer: "0.5.0", dismiss: false, shown: { version: "0.5.0", dismissed: true } },
    { answer: null, dismiss: false, shown: { version: "0.5.0", dismissed: true } },
    { answer: { error: "Could not fetch a valid release JSON from the remote" }, dismiss: false, shown: { version: "0.5.0", dismissed: true } },
    { answer: "0.5.1", dismiss: false, shown: { version: "0.5.1", dismissed: false } },
  ] as const;

  it("keeps a dismissed version hidden, shows a newer one, and only logs failures", async () => {
    const checker = new UpdateChecker();
    for (const { answer, dismiss, shown } of steps) {
      host.checks = [answer];
      await checker.checkNow();
      if (dismiss) checker.dismissUpdate();
      expect(checker.state).toEqual({ ...shown, installing: false });
    }
    expect(warnings).toEqual(["update check failed Could not fetch a valid release JSON from the remote"]);
  });

  it("checks at once and every five minutes; a remount starts one fresh cycle, never two timers", async () => {
    vi.useFakeTimers();
    const checker = new UpdateChecker();
    const checks = () => host.commands().filter((command) => command === "plugin:updater|check").length;
    checker.startUpdateChecks();
    checker.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(0);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(2);

    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS / 2);
    checker.stopUpdateChecks();
    checker.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(0);
    expect(checks()).toBe(3);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checks()).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(4);

    checker.stopUpdateChecks();
    await vi.advanceTimersByTimeAsync(3 * UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(4);
  });

  it("installs the offered version and relaunches; a failure returns the banner to its offer", async () => {
    const checker = new UpdateChecker();
    await checker.installUpdate(); // nothing offered yet: nothing asked of the host
    expect(host.calls).toEqual([]);

    host.checks = ["0.5.0"];
    await checker.checkNow();
    host.installOutcome = { error: "The signature verification failed" };
    const failing = checker.installUpdate();
    expect(checker.state.installing).toBe(true);
    await failing;
    expect(checker.state).toEqual({ version: "0.5.0", dismissed: false, installing: false });
    expect(errors).toEqual(["update install failed: The signature verification failed"]);
    expect(host.commands()).not.toContain("plugin:process|restart");

    host.installOutcome = null;
    await checker.installUpdate();
    const install = host.calls.filter((call) => call.command === "plugin:updater|download_and_install");
    expect(install.map((call) => call.args)).toEqual([{ version: "0.5.0" }, { version: "0.5.0" }]);
    expect(host.commands().at(-1)).toBe("plugin:process|restart");
  });

  it("refuses a release description it cannot read, as a failed check", async () => {
    const checker = new UpdateChecker();
    for (const bad of [{ version: 5 }, { ...release("0.5.0"), version: "9".repeat(65) }, { ...release("0.5.0"), body: 3 }, "0.5.0"]) {
      setHostTransport({ call: () => Promise.resolve(bad) });
      await checker.checkNow();
    }
    expect(checker.state.version).toBeNull();
    expect(warnings).toHaveLength(4);
  });
});

describe("the manual check of the settings section", () => {
  const cases = [
    { name: "no newer release", answer: null, after: { status: "up-to-date" } },
    { name: "a newer release", answer: "0.5.0", after: { status: "available", version: "0.5.0" } },
    {
      name: "no endpoint configured",
      answer: { error: "Updater does not have any endpoints set." },
      after: { status: "error", message: "Updater does not have any endpoints set." },
    },
    {
      name: "an endpoint that answers with an error status",
      answer: { error: "update endpoint did not respond with a successful status code" },
      after: { status: "error", message: "update endpoint did not respond with a successful status code" },
    },
  ] as const;

  it.each(cases)("shows $name", async ({ answer, after }) => {
    const section = new UpdatesSectionModel();
    host.checks = [answer];
    const checking = section.check();
    expect(section.state).toEqual({ status: "checking" });
    await checking;
    expect(section.state).toEqual(after);
    expect(warnings).toEqual([]);
  });

  it("downloads after a fresh check, shows install failures, and relaunches on success", async () => {
    const section = new UpdatesSectionModel();
    host.checks = ["0.5.0"];
    await section.check();

    host.installOutcome = { error: "The signature was created with a different key than the one provided" };
    const downloading = section.downloadAndInstall();
    expect(section.state).toEqual({ status: "downloading" });
    await downloading;
    expect(section.state).toEqual({
      status: "error",
      message: "The signature was created with a different key than the one provided",
    });

    host.checks = [null]; // the release went away: nothing to install, the section stays where it was
    await section.downloadAndInstall();
    expect(section.state).toEqual({ status: "downloading" });
    expect(host.commands().filter((command) => command.includes("download_and_install"))).toHaveLength(1);

    host.checks = ["0.5.1"];
    host.installOutcome = null;
    await section.downloadAndInstall();
    expect(host.calls.at(-2)).toEqual({ command: "plugin:updater|download_and_install", args: { version: "0.5.1" } });
    expect(host.commands().at(-1)).toBe("plugin:process|restart");
  });
});
