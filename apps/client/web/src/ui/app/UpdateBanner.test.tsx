// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../../bridge/host-transport";
import { updateChecker } from "../../engine/updates";
import { UpdateBanner } from "./UpdateBanner";

afterEach(() => {
  cleanup();
  setHostTransport(null);
  vi.restoreAllMocks();
});

describe("the update banner", () => {
  it("offers a found release, installs it on request and hides for that version when closed", async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    // jsdom lays nothing out and has no media queries: the window is wide.
    window.matchMedia = () => ({ matches: false, addEventListener: () => undefined, removeEventListener: () => undefined }) as unknown as MediaQueryList;
    const commands: string[] = [];
    let offered = "0.5.0";
    let finishInstall: () => void = () => undefined;
    setHostTransport({
      call(command) {
        commands.push(command);
        if (command === "plugin:updater|check") {
          return Promise.resolve({ version: offered, currentVersion: "0.4.7", date: null, body: null });
        }
        if (command === "plugin:updater|download_and_install") return new Promise((done) => (finishInstall = () => done(null)));
        return Promise.resolve(null);
      },
    });
    render(<UpdateBanner />);
    expect(screen.queryByRole("status")).toBeNull();

    await act(() => updateChecker.checkNow());
    expect(screen.getByRole("status").textContent).toContain("v0.5.0 available");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss update notification" }));
    expect(screen.queryByRole("status")).toBeNull();
    await act(() => updateChecker.checkNow());
    expect(screen.queryByRole("status")).toBeNull();

    offered = "0.5.1";
    await act(() => updateChecker.checkNow());
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    expect(screen.getByRole("status").textContent).toBe("Installing...");
    act(() => finishInstall());
    await waitFor(() => expect(commands.slice(-2)).toEqual(["plugin:updater|download_and_install", "plugin:process|restart"]));
  });
});
