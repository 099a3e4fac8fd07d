import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { launchTestBrowser } from "../e2e/support/app-host";
import { bundlePageScript, serveHarness } from "../e2e/support/network-page";

// 200 MiB in 64 KiB chunks, the shape of a large file transfer. Needs the loopback-only namespace of
// the end-to-end tests (data channels open only there): unshare --net, then ip link set lo up.
const CHUNK_CHARS = 64 * 1024;
const CHUNKS = 3200;

it("prints data-channel throughput through PeerLink with backpressure", async () => {
  const script = await bundlePageScript(join(dirname(fileURLToPath(import.meta.url)), "peer-link-page.ts"));
  const server = await serveHarness(script);
  const browser = await launchTestBrowser();
  try {
    const page = await browser.browser.newPage();
    await page.goto(`${server.origin}/`);
    const result = await page.evaluate(([chunks, chars]) => window.measureThroughput(chunks, chars), [CHUNKS, CHUNK_CHARS] as const);
    const mib = result.bytes / (1024 * 1024);
    console.log(
      `peer link: ${mib.toFixed(0)} MiB in ${(result.ms / 1000).toFixed(2)} s = ${(mib / (result.ms / 1000)).toFixed(1)} MiB/s; ` +
        `${result.backpressureWaits} drain waits; page heap ${result.heapBytes === null ? "n/a" : `${(result.heapBytes / 1048576).toFixed(1)} MiB`}`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
});
