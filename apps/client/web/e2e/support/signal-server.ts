import { spawn, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { builtBinary } from "../../src/bridge/stdio-host";

/** `$QUORVALE_SIGNAL_BIN`, else the signaling server the repository's build directory holds. */
export function defaultSignalBinary(): string {
  return process.env.QUORVALE_SIGNAL_BIN ?? builtBinary("quorvale-signal");
}

export interface SignalServer {
  url: string;
  port: number;
  stop(): Promise<void>;
  /** Starts a fresh server process on the same port. */
  restart(): Promise<void>;
}

const READY = /listening on (ws:\/\/127\.0\.0\.1:(\d+))/;
const START_TIMEOUT_MS = 10_000;

function launch(binary: string, port: number, extraArgs: readonly string[]): Promise<{ child: ChildProcess; port: number }> {
  const child = spawn(binary, ["--host", "127.0.0.1", "--port", String(port), ...extraArgs], { stdio: ["ignore", "pipe", "pipe"] });
  return new Promise((resolveReady, rejectReady) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      rejectReady(new Error(`quorvale-signal printed no ready line within ${START_TIMEOUT_MS} ms`));
    }, START_TIMEOUT_MS);
    const onLine = (line: string) => {
      const match = READY.exec(line);
      if (!match) return;
      clearTimeout(timer);
      resolveReady({ child, port: Number(match[2]) });
    };
    for (const stream of [child.stdout, child.stderr]) {
      if (stream) createInterface({ input: stream }).on("line", onLine);
    }
    child.once("error", (error) => {
      clearTimeout(timer);
      rejectReady(error);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      rejectReady(new Error(`quorvale-signal exited early (${code})`));
    });
  });
}

function terminate(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

/** Starts `quorvale-signal` on a free loopback port, with any further options, and waits for its ready line. */
export async function startSignalServer(binary = defaultSignalBinary(), extraArgs: readonly string[] = []): Promise<SignalServer> {
  let { child, port } = await launch(binary, 0, extraArgs);
  return {
    url: `ws://127.0.0.1:${port}`,
    port,
    stop: () => terminate(child),
    async restart() {
      await terminate(child);
      ({ child } = await launch(binary, port, extraArgs));
    },
  };
}
