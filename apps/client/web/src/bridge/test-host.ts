import { afterEach, beforeEach } from "vitest";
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

/**
 * Gives each test its own `quorvale --stdio` on a fresh data directory, installed as the host transport.
 * Read `current()` inside a test.
 */
export function useRealHostPerTest(): { current(): RecordingHost } {
  let host: RecordingHost | null = null;
  beforeEach(() => {
    host = recording(startStdioHost());
    setHostTransport(host.transport);
  });
  afterEach(async () => {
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
