import { spawn, type ChildProcess } from "node:child_process";
import { createHmac, randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { waitForExit } from "./app-host";

const TURNSERVER = "/usr/bin/turnserver";
const START_TIMEOUT_MS = 15_000;
/** coturn takes no port 0: a random port, and another try if it is taken. */
const ATTEMPTS = 8;

export interface Coturn {
  /** turn:127.0.0.1:PORT?transport=udp */
  url: string;
  secret: string;
  stop(): Promise<void>;
}

/** Credentials as the signaling server hands them out: `<expiry>:<peer id>` and its HMAC-SHA1 under the secret. */
export function turnCredentials(secret: string, expiresAtSeconds: number, peerId: string): { username: string; credential: string } {
  const username = `${expiresAtSeconds}:${peerId}`;
  return { username, credential: createHmac("sha1", secret).update(username).digest("base64") };
}

function launch(dir: string, secret: string, port: number): Promise<ChildProcess | null> {
  const relayBase = 30_000 + Math.floor(Math.random() * 300) * 100;
  const child = spawn(
    TURNSERVER,
    [
      "-n", // no configuration file: everything is here
      "--listening-ip=127.0.0.1",
      "--relay-ip=127.0.0.1",
      `--listening-port=${port}`,
      `--min-port=${relayBase}`,
      `--max-port=${relayBase + 99}`,
      "--use-auth-secret",
      `--static-auth-secret=${secret}`,
      "--realm=quorvale",
      "--fingerprint",
      // Both users and the relay share loopback here; the shipped configuration refuses it.
      "--allow-loopback-peers",
      "--no-cli",
      "--no-tls",
      "--no-dtls",
      `--userdb=${join(dir, "turndb")}`,
      `--pidfile=${join(dir, "turnserver.pid")}`,
      "--log-file=stdout",
      "--simple-log",
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      resolve(null);
    }, START_TIMEOUT_MS);
    const onLine = (line: string) => {
      if (!/listener opened on|Total (UDP|General) servers/i.test(line)) return;
      clearTimeout(timer);
      resolve(child);
    };
    for (const stream of [child.stdout, child.stderr]) if (stream) createInterface({ input: stream }).on("line", onLine);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve(null);
    });
  });
}

/** A real coturn on loopback, checking credentials by a fresh shared secret, as the shipped configuration does. */
export async function startCoturn(): Promise<Coturn> {
  const dir = mkdtempSync(join(tmpdir(), "quorvale-coturn-"));
  const secret = randomBytes(24).toString("base64");
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    const port = 20_000 + Math.floor(Math.random() * 10_000);
    const child = await launch(dir, secret, port);
    if (!child) continue;
    return {
      url: `turn:127.0.0.1:${port}?transport=udp`,
      secret,
      async stop() {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill("SIGTERM");
          await waitForExit(child);
        }
        rmSync(dir, { recursive: true, force: true });
      },
    };
  }
  rmSync(dir, { recursive: true, force: true });
  throw new Error("coturn did not start");
}
