import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { waitForExit } from "./app-host";
import { defaultSignalBinary } from "./signal-server";

const SCRIPT = join(import.meta.dirname, "../../../../../scripts/signal-network.sh");
const START_TIMEOUT_MS = 60_000;

export interface NetworkNode {
  url: string;
  pid: number;
}

/** Redis and federated signaling nodes, started by scripts/signal-network.sh. */
export interface SignalNetwork {
  nodes: NetworkNode[];
  /** Kills a node at once, as a crash would: it leaves nothing behind for the others. */
  kill(node: NetworkNode): void;
  stop(): Promise<void>;
}

/**
 * Each node on its own loopback address (127.0.0.2, …), so apps learn them as servers of their own.
 * `publicUrls[n]`, when given, is what node n announces in the map instead of its own address.
 */
export async function startSignalNetwork(
  count: number,
  nodeArgs: readonly string[] = [],
  publicUrls: readonly string[] = [],
): Promise<SignalNetwork> {
  const announced = publicUrls.flatMap((url) => ["--public-url", url]);
  const child = spawn("bash", [SCRIPT, "--nodes", String(count), "--host-per-node", ...announced, "--", ...nodeArgs], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, QUORVALE_SIGNAL_BIN: defaultSignalBinary() },
  });
  const nodes: NetworkNode[] = [];
  const output: string[] = [];
  await new Promise<void>((ready, failed) => {
    const timer = setTimeout(() => failed(new Error(`signal network not ready:\n${output.join("\n")}`)), START_TIMEOUT_MS);
    for (const stream of [child.stdout, child.stderr]) {
      createInterface({ input: stream }).on("line", (line) => {
        output.push(line);
        const node = /^node \d+ (ws:\/\/\S+) (\d+)$/.exec(line);
        if (node) nodes.push({ url: node[1] as string, pid: Number(node[2]) });
        if (line === "ready") {
          clearTimeout(timer);
          ready();
        }
      });
    }
    child.once("exit", (code) => {
      clearTimeout(timer);
      failed(new Error(`signal network exited (${code}):\n${output.join("\n")}`));
    });
  });
  return {
    nodes,
    kill(node) {
      process.kill(node.pid, "SIGKILL");
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      await waitForExit(child);
    },
  };
}
