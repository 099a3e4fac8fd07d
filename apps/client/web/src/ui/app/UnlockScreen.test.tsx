// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "../../bridge/invoke";
import { useRealHostPerTest } from "../../bridge/test-host";
import { renderGateScreen, typeText } from "./test-screens";
import { UnlockScreen } from "./UnlockScreen";

const host = useRealHostPerTest();
afterEach(cleanup);

function renderUnlock(migrate = false) {
  renderGateScreen("/unlock", <UnlockScreen />, { pathname: "/unlock", state: migrate ? { migrate: true } : null });
}

describe("UnlockScreen", () => {
  it("unlocks with the stored username and hides the host's sentence behind 'Wrong password'", async () => {
    await invoke("setup_identity", { username: "alice", password: "right password", displayName: "alice" });
    renderUnlock();
    expect(await screen.findByText("Enter your password to unlock your identity.")).toBeTruthy();
    expect(screen.queryByLabelText("Username")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByText("Password cannot be empty")).toBeTruthy();

    typeText("Password", "wrong password");
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByText("Wrong password", {}, { timeout: 20_000 })).toBeTruthy();

    typeText("Password", "right password");
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByText("main screen", {}, { timeout: 20_000 })).toBeTruthy();
    const unlocks = host.current().calls.filter((c) => c.command === "unlock_identity");
    expect(unlocks.at(-1)?.args).toEqual({ password: "right password", username: null });
  });

  it("asks for the username too when none is stored", async () => {
    renderUnlock();
    expect(
      await screen.findByText("Enter your username and password. Same credentials on any device = same identity."),
    ).toBeTruthy();
    typeText("Password", "some password");
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByText("Username cannot be empty")).toBeTruthy();

    typeText("Username", "  bob ");
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    // The host answers "No identity found"; the screen shows only the generic text.
    expect(await screen.findByText("Wrong username or password", {}, { timeout: 20_000 })).toBeTruthy();
    const unlock = host.current().calls.find((c) => c.command === "unlock_identity");
    expect(unlock?.args).toEqual({ password: "some password", username: "bob" });
  });

  it("becomes the migration screen when the navigation asks for it", async () => {
    renderUnlock(true);
    expect(await screen.findByRole("button", { name: "Encrypt & Unlock" })).toBeTruthy();
    expect(
      screen.getByText("Set a password to encrypt your identity key. You'll need this password each time you launch."),
    ).toBeTruthy();
  });
});
