// @vitest-environment jsdom
import { createServer } from "node:net";
import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "../bridge/invoke";
import { useRealHostPerTest } from "../bridge/test-host";
import { setServerUrlOverride } from "../network/server-config";
import { startMessagingEngine, type EngineSession } from "./start-messaging-engine";

const host = useRealHostPerTest();
let session: EngineSession | null = null;

afterEach(() => {
  session?.stop();
  session = null;
  setServerUrlOverride(null);
});

/** A loopback port nobody listens on, so the signaling client never reaches a server. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as { port: number };
  await new Promise((done) => server.close(done));
  return port;
}

const commands = () => host.current().calls.map((call) => call.command);

describe("startMessagingEngine", () => {
  it("loads groups, contacts, known keys, messages, replication states and the site id in order and starts the network with the unlocked identity", async () => {
    setServerUrlOverride(`ws://127.0.0.1:${await closedPort()}`);
    await invoke("setup_identity", { username: "alice", password: "password1", displayName: "alice" });
    const started: unknown[] = [];
    session = startMessagingEngine((layer) => started.push(layer));
    await session.finished;

    expect(started).toHaveLength(1);
    // Transfers read their send records once the network is up; only the contact migration's read counts here.
    const order = host
      .current()
      .calls.filter((call) => call.args.key !== "file-send-records")
      .map((call) => call.command);
    const steps = [
      "db_get_groups",
      "db_get_all_group_keys", // before the messages, which find their group through them
      "db_get_contacts",
      "db_get_app_setting", // the contact migration, after the contacts
      "db_get_all_known_keys", // with the history, so that a conversation opened meanwhile decrypts
      "db_get_messages_page",
      "db_get_cr_sync_states",
      "get_identity_info",
      "get_x25519_public_key",
      "db_get_site_id",
    ];
    const positions = steps.map((step) => order.lastIndexOf(step)); // the migration reads the known keys too
    expect(positions.every((position) => position >= 0)).toBe(true);
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
  });

  it("does not start the network without an identity", async () => {
    const started: unknown[] = [];
    session = startMessagingEngine((layer) => started.push(layer));
    await session.finished;
    expect(started).toEqual([]);
    expect(commands()).toContain("get_identity_info");
    expect(commands()).not.toContain("get_x25519_public_key");
  });

  it("does not start the network when torn down during the start", async () => {
    await invoke("setup_identity", { username: "bob", password: "password1", displayName: "bob" });
    const started: unknown[] = [];
    session = startMessagingEngine((layer) => started.push(layer));
    session.stop();
    await session.finished;
    expect(started).toEqual([]);
  });
});
