// @vitest-environment jsdom
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "../../bridge/invoke";
import { useRealHostPerTest } from "../../bridge/test-host";
import { setServerUrlOverride } from "../../network/server-config";
import { SetupScreen, setupError } from "./SetupScreen";
import { field, renderGateScreen, typeText } from "./test-screens";

const host = useRealHostPerTest();

afterEach(() => {
  cleanup();
  setServerUrlOverride(null);
});

/** A real health endpoint on loopback answering with the given body. */
async function healthServer(body: string): Promise<{ url: string; close(): Promise<void> }> {
  const server: Server = createServer((_request, response) => {
    response.writeHead(200, { "content-type": "application/json" }).end(body);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const port = (server.address() as AddressInfo).port;
  return { url: `ws://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(() => done())) };
}

function renderSetup() {
  renderGateScreen("/setup", <SetupScreen />);
  fireEvent.click(screen.getByRole("button", { name: "Enter" }));
}

describe("setupError", () => {
  it.each([
    ["   ", "longenough", "longenough", "Username cannot be empty"],
    ["x".repeat(51), "longenough", "longenough", "Username must be 50 characters or fewer"],
    [`  ${"x".repeat(50)}  `, "longenough", "longenough", null],
    ["alice", "1234567", "1234567", "Password must be at least 8 characters"],
    ["alice", "12345678", "12345679", "Passwords do not match"],
    ["", "short", "other", "Username cannot be empty"],
    ["alice", "12345678", "12345678", null],
  ])("%j / %j / %j gives %j", (username, password, confirm, expected) => {
    expect(setupError(username, password, confirm)).toBe(expected);
  });
});

describe("SetupScreen", () => {
  it.each([
    ['{"nodes":3,"peers":1}', "3 nodes, 1 peer online"],
    ["{}", "1 node, 0 peers online"],
    ['{"nodes":1,"peers":2}', "1 node, 2 peers online"],
  ])("reads the server status from a health answer %s", async (body, line) => {
    const server = await healthServer(body);
    try {
      setServerUrlOverride(server.url);
      renderSetup();
      expect(await screen.findByText(line)).toBeTruthy();
    } finally {
      await server.close();
    }
  });

  it("shows offline when the server cannot be reached", async () => {
    const server = await healthServer("{}");
    await server.close();
    setServerUrlOverride(server.url);
    renderSetup();
    expect(await screen.findByText("offline")).toBeTruthy();
  });

  it("keeps the button disabled until the rules hold, then creates the identity", async () => {
    renderSetup();
    const create = screen.getByRole<HTMLButtonElement>("button", { name: "Create Identity" });
    expect(create.disabled).toBe(true);
    expect(field("Username").maxLength).toBe(50);

    typeText("Username", "  alice  ");
    typeText("Password (min 8 characters)", "abcde");
    expect(screen.getByText("Password must be at least 8 characters (3 more needed)")).toBeTruthy();
    expect(create.disabled).toBe(true);
    typeText("Password (min 8 characters)", "abcdefgh");
    expect(screen.queryByText(/more needed/)).toBeNull();
    typeText("Confirm password", "abcdefgX");
    expect(create.disabled).toBe(true);
    typeText("Confirm password", "abcdefgh");
    expect(create.disabled).toBe(false);

    fireEvent.click(create);
    expect(await screen.findByText("main screen", {}, { timeout: 20_000 })).toBeTruthy();
    const call = host.current().calls.find((c) => c.command === "setup_identity");
    expect(call?.args).toEqual({ username: "alice", password: "abcdefgh", displayName: "alice" });
    await expect(invoke("is_unlocked")).resolves.toBe(true);
  });

  it("refuses a username of spaces when Enter is pressed", async () => {
    renderSetup();
    typeText("Username", "    ");
    typeText("Password (min 8 characters)", "abcdefgh");
    typeText("Confirm password", "abcdefgh");
    fireEvent.keyDown(field("Username"), { key: "Enter" });
    expect(await screen.findByText("Username cannot be empty")).toBeTruthy();
    expect(host.current().calls.some((c) => c.command === "setup_identity")).toBe(false);
  });
});
