// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../bridge/invoke";
import { useRealHostPerTest } from "../../bridge/test-host";
import type { CrashReport } from "../../diagnostics/crash-reporter";
import { ErrorBoundary } from "./ErrorBoundary";

useRealHostPerTest();
afterEach(cleanup);

let failing = true;
function Fragile() {
  if (failing) throw new Error("layout exploded");
  return <p>recovered</p>;
}

describe("ErrorBoundary", () => {
  it("shows the failure, records it and renders the children again on 'try again'", async () => {
    // React reports the caught error on the console as well; keep the test output readable.
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      failing = true;
      render(
        <ErrorBoundary>
          <Fragile />
        </ErrorBoundary>,
      );
      expect(screen.getByText("Something went wrong")).toBeTruthy();
      expect(screen.getByText("layout exploded").tagName).toBe("PRE");

      await waitFor(async () => {
        const reports = await invoke<CrashReport[]>("db_get_crash_reports");
        expect(reports.map((report) => [report.source, report.error])).toEqual([
          ["view-error-boundary", "layout exploded"],
        ]);
        expect(reports[0]?.stack).toContain("layout exploded");
      });

      failing = false;
      fireEvent.click(screen.getByRole("button", { name: "try again" }));
      expect(screen.getByText("recovered")).toBeTruthy();
    } finally {
      quiet.mockRestore();
    }
  });
});
