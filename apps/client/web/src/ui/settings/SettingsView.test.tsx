// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../bridge/invoke";
import { setUpIdentity, useRealHostPerTest } from "../../bridge/test-host";
import { rotateIdentity } from "../../engine/contacts";
import { localProfile } from "../../engine/local-profile";
import type { IdentityInfo } from "../../network/network-layer";
import { setServerUrlOverride } from "../../network/server-config";
import { recordingLinks } from "../../network/test-links";
import { crashReporter } from "../app/page-crash-reporter";
import { field, typeText } from "../app/test-screens";
import { RotateIdentitySection } from "./RotateIdentitySection";
import { SettingsView } from "./SettingsView";

const host = useRealHostPerTest();
const BOB = "b".repeat(64);
const DEFAULT_SERVER = "wss://signal.example.net";

const section = (title: string) => within(screen.getByRole("region", { name: title }));
const button = (scope: ReturnType<typeof section>, name: string) => scope.getByRole("button", { name });

async function renderSettings(): Promise<void> {
  render(<SettingsView network={null} sidebarOpen={false} onOpenSidebar={() => undefined} onClose={() => undefined} />);
  await screen.findByRole("region", { name: "Display Name" }, { timeout: 15_000 });
}

beforeEach(async () => {
  localStorage.clear();
  setServerUrlOverride(DEFAULT_SERVER);
  await setUpIdentity(host.current().transport, "alice", "alice-password");
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  setServerUrlOverride(null);
  vi.restoreAllMocks();
});

describe("the display name", () => {
  it("refuses a name of spaces, saves 50 characters and uses the new name at once", async () => {
    await renderSettings();
    const name = section("Display Name");
    expect(field("Display name").value).toBe("alice");
    expect(field("Display name").maxLength).toBe(50);

    typeText("Display name", "    ");
    fireEvent.click(button(name, "Save"));
    await name.findByText("Name cannot be empty");

    const fifty = "n".repeat(50);
    typeText("Display name", `  ${fifty} `);
    fireEvent.click(button(name, "Save"));
    await name.findByText("Saved");
    expect(name.queryByText("Name cannot be empty")).toBeNull();
    expect((await invoke<IdentityInfo>("get_identity_info")).display_name).toBe(fifty);
    expect(localProfile.displayName).toBe(fifty);
  });
});

describe("rotating the identity", () => {
  function renderRotation(open: Set<string>) {
    const links = recordingLinks(open);
    const reload = vi.fn();
    render(<RotateIdentitySection rotate={(...args) => rotateIdentity(links, ...args)} reload={reload} />);
    fireEvent.click(screen.getByRole("button", { name: "Rotate keypair" }));
    const fill = (current: string, username: string, password: string, confirm = password) => {
      typeText("Current password", current);
      typeText("New username", username);
      typeText("New password (min 8 characters)", password);
      typeText("Confirm new password", confirm);
      fireEvent.click(screen.getByRole("button", { name: "Confirm rotation" }));
    };
    return { links, reload, fill };
  }

  it("refuses a 7-character password and a wrong current one without telling anybody", async () => {
    const { links, reload, fill } = renderRotation(new Set([BOB]));
    const before = await invoke<IdentityInfo>("get_identity_info");
    fill("alice-password", "alice2", "1234567");
    await screen.findByText("New password must be at least 8 characters");
    fill("not-the-password", "alice2", "new-password");
    await screen.findByText((text) => text !== "New password must be at least 8 characters", { selector: "p.error" }, { timeout: 20_000 });
    expect(screen.getByRole("button", { name: "Confirm rotation" })).not.toHaveProperty("disabled", true);
    expect(links.sent).toEqual([]);
    expect(reload).not.toHaveBeenCalled();
    expect((await invoke<IdentityInfo>("get_identity_info")).public_key).toBe(before.public_key);
  });

  it("tells every open link, then reloads shortly after", async () => {
    const { links, reload, fill } = renderRotation(new Set([BOB]));
    const before = await invoke<IdentityInfo>("get_identity_info");
    fill("alice-password", "  alice2 ", "new-password");
    // Deriving the new identity takes the host a while.
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1), { timeout: 20_000 });
    const after = await invoke<IdentityInfo>("get_identity_info");
    expect(after.public_key).not.toBe(before.public_key);
    expect(links.sent.map((entry) => [entry.to, entry.message])).toEqual([
      [BOB, expect.objectContaining({ type: "key-rotated", oldPublicKey: before.public_key, newPublicKey: after.public_key })],
    ]);
  });
});

describe("preferences", () => {
  it("switches the theme and stores it", async () => {
    document.documentElement.classList.add("dark");
    await renderSettings();
    fireEvent.click(button(section("Theme"), "Switch to light"));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(localStorage.getItem("quorvale:theme")).toBe("light");
    fireEvent.click(button(section("Theme"), "Switch to dark"));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem("quorvale:theme")).toBe("dark");
  });

  it("offers to reset the servers only when more than the default is known", async () => {
    await renderSettings();
    const nodes = section("Discovery Nodes");
    expect(nodes.getByText(DEFAULT_SERVER)).toBeTruthy();
    expect(nodes.queryByRole("button", { name: "Reset to primary" })).toBeNull();
    expect(nodes.queryByRole("button", { name: "Clear preference" })).toBeNull();
    cleanup();

    localStorage.setItem("quorvale:known-servers", JSON.stringify(["wss://other.example.net"]));
    localStorage.setItem("quorvale:preferred-server", "wss://other.example.net");
    await renderSettings();
    const more = section("Discovery Nodes");
    expect(more.getByText("(preferred)").parentElement?.textContent).toBe("wss://other.example.net (preferred)");
    fireEvent.click(button(more, "Clear preference"));
    expect(localStorage.getItem("quorvale:preferred-server")).toBeNull();
    expect(more.queryByText("(preferred)")).toBeNull();
    fireEvent.click(button(more, "Reset to primary"));
    expect(localStorage.getItem("quorvale:known-servers")).toBeNull();
    expect(more.queryByText("wss://other.example.net")).toBeNull();
    expect(more.queryByRole("button", { name: "Reset to primary" })).toBeNull();
  });

  it("stores each notification switch as it changes", async () => {
    await renderSettings();
    const switches = section("Notifications");
    fireEvent.click(switches.getByLabelText("Desktop notifications"));
    fireEvent.click(switches.getByLabelText("Notification sounds"));
    expect([localStorage.getItem("quorvale:notifications"), localStorage.getItem("quorvale:sounds")]).toEqual(["false", "false"]);
    fireEvent.click(switches.getByLabelText("Notification sounds"));
    expect(localStorage.getItem("quorvale:sounds")).toBe("true");
  });

  it("stores a STUN address for the bot voice, refuses anything else, and forgets it when emptied", async () => {
    await renderSettings();
    const audio = section("Audio Devices");
    const stun = audio.getByPlaceholderText("stun:host:port");
    fireEvent.change(stun, { target: { value: "http://example.org" } });
    fireEvent.click(button(audio, "Save"));
    audio.getByText('Enter a "stun:" address, such as stun:stun.example.org:3478');
    expect(localStorage.getItem("quorvale:botVoiceStunServer")).toBeNull();
    fireEvent.change(stun, { target: { value: " stun:stun.example.org:3478 " } });
    fireEvent.click(button(audio, "Save"));
    expect(localStorage.getItem("quorvale:botVoiceStunServer")).toBe("stun:stun.example.org:3478");
    fireEvent.change(stun, { target: { value: "" } });
    fireEvent.click(button(audio, "Save"));
    expect(localStorage.getItem("quorvale:botVoiceStunServer")).toBeNull();
  });
});

describe("crash reports and clearing", () => {
  it("lists, shows and clears the stored crash reports", async () => {
    await crashReporter.recordCrash("render failed", "at View (view.tsx:1:1)", "view-error-boundary");
    await crashReporter.recordCrash("no stack here", "", "unhandled-rejection");
    await renderSettings();
    const crashes = section("Crash Reporting");
    fireEvent.click(await crashes.findByRole("button", { name: "View crash reports (2)" }));
    expect(crashes.getByText("render failed")).toBeTruthy();
    expect(crashes.getByText("at View (view.tsx:1:1)").tagName).toBe("PRE");
    expect(crashes.getAllByText(/· view-error-boundary · v0\.4\.7 · /)).toHaveLength(1);
    expect(crashes.getByText("no stack here").closest("li")?.querySelector("pre")).toBeNull();

    fireEvent.click(button(crashes, "Clear reports"));
    fireEvent.click(button(crashes, "Cancel"));
    expect(crashes.getByText("render failed")).toBeTruthy();
    fireEvent.click(button(crashes, "Clear reports"));
    fireEvent.click(button(crashes, "Confirm"));
    await crashes.findByText("No crash reports recorded.");
    expect(button(crashes, "Hide crash reports (0)")).toBeTruthy();
    expect(await invoke("db_get_crash_reports")).toEqual([]);
  });

  it("keeps the opt-in where the host keeps it", async () => {
    await renderSettings();
    const box = section("Crash Reporting").getByLabelText<HTMLInputElement>("Send anonymous crash reports");
    await waitFor(() => expect(box.checked).toBe(false));
    fireEvent.click(box);
    await waitFor(async () => expect(await invoke("db_get_crash_reporting_enabled")).toBe(true));
  });

  it("deletes every pinned key only after confirming", async () => {
    await invoke("db_save_known_key", { peerId: BOB, x25519Public: "c".repeat(64) });
    await renderSettings();
    const danger = section("Danger Zone");
    fireEvent.click(button(danger, "Delete all known keys"));
    danger.getByText("Remove all TOFU-pinned peer keys. Keys will be re-pinned on next connection.");
    fireEvent.click(button(danger, "Cancel"));
    expect(await invoke("db_get_all_known_keys")).toHaveLength(1);
    fireEvent.click(button(danger, "Delete all known keys"));
    fireEvent.click(button(danger, "Confirm"));
    await waitFor(async () => expect(await invoke("db_get_all_known_keys")).toEqual([]));
    expect(button(danger, "Delete all known keys")).toBeTruthy();
  });
});
