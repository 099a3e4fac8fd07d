import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { startStdioHost, type StdioHost } from "../../src/bridge/stdio-host";

const HARNESS_ENTRY = join(dirname(fileURLToPath(import.meta.url)), "network-harness.ts");

/** Bundles the in-page harness (real network layer and peer links) into one script. */
export function bundleHarness(): Promise<string> {
  return bundlePageScript(HARNESS_ENTRY);
}

/** Bundles a browser entry and everything it imports into one classic script. */
export async function bundlePageScript(entry: string): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry, formats: ["iife"], name: "quorvalePageScript", fileName: () => "harness.js" },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  for (const output of outputs) {
    if (!("output" in output)) continue;
    for (const item of output.output) if (item.type === "chunk") return item.code;
  }
  throw new Error(`bundling ${entry} produced no script`);
}

export interface HarnessServer {
  origin: string;
  close(): Promise<void>;
}

/**
 * Serves the harness page on loopback. A page served from a real loopback address may open sockets
 * to the loopback signaling server; the browser's local-network checks refuse that to other pages.
 */
export async function serveHarness(harness: string): Promise<HarnessServer> {
  const server = createServer((request, response) => {
    if (request.url === "/harness.js") {
      response.writeHead(200, { "content-type": "text/javascript" }).end(harness);
    } else {
      response.writeHead(200, { "content-type": "text/html" }).end('<!doctype html><script src="/harness.js"></script>');
    }
  });
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((closed) => server.close(() => closed())),
  };
}

export interface NetworkUser {
  host: StdioHost;
  page: Page;
  peerId: string;
  /** The page's console lines, for failure reports. */
  logs: string[];
  close(): Promise<void>;
}

/**
 * One user: a native host on its own data directory holding an identity made from the credentials,
 * and a page in its own browser context running the network layer against the given server.
 */
export async function openNetworkUser(
  browser: Browser,
  pageOrigin: string,
  serverUrl: string,
  credentials: { username: string; password: string },
): Promise<NetworkUser> {
  const host = startStdioHost();
  await host.transport.call("setup_identity", { ...credentials, displayName: credentials.username });
  const context = await browser.newContext();
  const page = await context.newPage();
  const logs: string[] = [];
  page.on("console", (message) => logs.push(message.text()));
  page.on("pageerror", (error) => logs.push(`page error: ${error.message}`));
  await page.exposeFunction("hostCall", (command: string, args: Record<string, unknown>) =>
    host.transport.call(command, args),
  );
  await page.goto(`${pageOrigin}/`);
  const peerId = await page.evaluate((url) => window.harness.start(url), serverUrl);
  return {
    host,
    page,
    peerId,
    logs,
    async close() {
      await context.close();
      await host.close();
    },
  };
}
