import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { setHostTransport, type HostTransport } from "./host-transport";
import { startStdioHost, type StdioHost } from "./stdio-host";

/** Every command a test sent, in order, while passing each through to the real host. */
export interface RecordingHost extends StdioHost {
  calls: { command: string; args: Record<string, unknown> }[];
}

function recording(host: StdioHost): RecordingHost {
  const calls: RecordingHost["calls"] = [];
  const transport: HostTransport = {
    call(command, args) {
      calls.push({ command, args });
      return host.transport.call(command, args);
    },
  };
  return { ...host, transport, calls };
}

/** Starts a host in `setUp`, installs it as the host transport, and ends it in `tearDown`. */
function useHost<T extends StdioHost>(
  start: () => T,
  setUp: (hook: () => void) => void,
  tearDown: (hook: () => Promise<void>) => void,
): { current(): T } {
  let host: T | null = null;
  setUp(() => {
    host = start();
    setHostTransport(host.transport);
  });
  tearDown(async () => {
    setHostTransport(null);
    await host?.close();
    host = null;
  });
  return {
    current() {
      if (!host) throw new Error("no host outside a test");
      return host;
    },
  };
}

/**
 * Gives each test its own `quorvale --stdio` on a fresh data directory, installed as the host transport.
 * Read `current()` inside a test.
 */
export function useRealHostPerTest(): { current(): RecordingHost } {
  return useHost(() => recording(startStdioHost()), beforeEach, afterEach);
}

/** One `quorvale --stdio` shared by every test of the file (or of the describe block it is called in). */
export function useRealHostPerFile(): { current(): StdioHost } {
  return useHost(() => startStdioHost(), beforeAll, afterAll);
}

/** Makes the identity the credentials derive on that host and returns its peer id. */
export async function setUpIdentity(transport: HostTransport, username: string, password: string): Promise<string> {
  await transport.call("setup_identity", { username, password, displayName: username });
  const info = (await transport.call("get_identity_info", {})) as { public_key: string };
  return info.public_key;
}
