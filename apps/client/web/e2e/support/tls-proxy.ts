import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { connect, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer, type TLSSocket } from "node:tls";

export interface TlsProxy {
  /** wss://{host}:{port}, the address clients use. */
  url: string;
  /** Where the decrypted bytes go from now on. */
  forwardTo(port: number, host?: string): void;
  close(): Promise<void>;
}

/** A throw-away self-signed certificate; the test browser is told to accept it. */
function selfSignedCertificate(host: string): { key: Buffer; cert: Buffer } {
  const dir = mkdtempSync(join(tmpdir(), "quorvale-tls-"));
  try {
    execFileSync("openssl", [
      "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", `/CN=${host}`,
      "-addext", `subjectAltName=IP:${host}`, "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"),
    ], { stdio: "ignore" });
    return { key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Terminates TLS on `host` and passes the bytes on to a plain loopback port: a signaling server the app
 * reaches over wss://, as it reaches every server it learns of. Any loopback address works in the test's
 * namespace; one other than 127.0.0.1 does not count as a local server.
 */
export async function startTlsProxy(host: string): Promise<TlsProxy> {
  let target = { port: 0, host: "127.0.0.1" };
  const sockets = new Set<Socket | TLSSocket>();
  const server = createServer(selfSignedCertificate(host), (client) => {
    const upstream = connect(target.port, target.host);
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on("error", () => undefined);
      socket.on("close", () => {
        sockets.delete(socket);
        client.destroy();
        upstream.destroy();
      });
    }
    client.pipe(upstream).pipe(client);
  });
  await new Promise<void>((listening) => server.listen(0, host, listening));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    url: `wss://${host}:${port}`,
    forwardTo(port, host = "127.0.0.1") {
      target = { port, host };
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((closed) => server.close(() => closed()));
    },
  };
}
