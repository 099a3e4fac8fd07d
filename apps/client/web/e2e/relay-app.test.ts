import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchTestBrowser, type TestBrowser } from "./support/app-host";
import { explainFailure, openAppUser, type AppUser } from "./support/app-user";
import { startCoturn, turnCredentials, type Coturn } from "./support/coturn";
import { acceptFile, openConversation, sendFiles, waitUntilDone } from "./support/file-cards";
import { say } from "./support/chat";
import { screenshotDir } from "./support/screenshots";
import { startSignalServer, type SignalServer } from "./support/signal-server";
import { sha256Of, writeRandomFile } from "./support/test-files";
import { waitFor } from "./support/wait-for";

let coturn: Coturn;
let server: SignalServer;
let browser: TestBrowser;
let alice: AppUser;
let bob: AppUser;
let work: string;

const SCREENSHOT_DIR = screenshotDir("relay");
const TTL_SECONDS = 600;

/**
 * Runs in the page before the app: every peer connection may use relayed candidates only, as behind a
 * symmetric NAT, and is kept so the test can ask which candidates carried it.
 */
function relayOnly(): void {
  const Real = window.RTCPeerConnection;
  const made: RTCPeerConnection[] = [];
  (window as unknown as { relayedLinks: RTCPeerConnection[] }).relayedLinks = made;
  class RelayOnly extends Real {
    constructor(config?: RTCConfiguration) {
      super({ ...config, iceTransportPolicy: "relay" });
      made.push(this);
    }
  }
  window.RTCPeerConnection = RelayOnly;
}

/** The candidate types of the pairs that carry the page's connected links. */
function carryingCandidateTypes(user: AppUser): Promise<string[]> {
  return user.page.evaluate(async () => {
    const types: string[] = [];
    for (const link of (window as unknown as { relayedLinks: RTCPeerConnection[] }).relayedLinks) {
      if (link.connectionState !== "connected") continue;
      const stats = await link.getStats();
      stats.forEach((report: { type: string; state?: string; nominated?: boolean; localCandidateId?: string; remoteCandidateId?: string }) => {
        if (report.type !== "candidate-pair" || report.state !== "succeeded" || !report.nominated) return;
        for (const id of [report.localCandidateId, report.remoteCandidateId]) {
          const candidate = stats.get(id ?? "") as { candidateType?: string } | undefined;
          types.push(candidate?.candidateType ?? "unknown");
        }
      });
    }
    return types;
  });
}

/** The candidate types a fresh connection gathers with this relay entry alone. */
function gatherWith(user: AppUser, server: RTCIceServer): Promise<string[]> {
  return user.page.evaluate(async (iceServer) => {
    const probe = new RTCPeerConnection({ iceServers: [iceServer], iceTransportPolicy: "relay" });
    const types: string[] = [];
    probe.onicecandidate = (event) => {
      if (event.candidate) types.push(event.candidate.type ?? "unknown");
    };
    const complete = new Promise<void>((done) => {
      probe.onicegatheringstatechange = () => {
        if (probe.iceGatheringState === "complete") done();
      };
    });
    probe.createDataChannel("probe");
    await probe.setLocalDescription(await probe.createOffer());
    await complete;
    probe.close();
    return types;
  }, server);
}


beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), "quorvale-relay-"));
  mkdirSync(join(work, "bob", "Desktop"), { recursive: true });
  coturn = await startCoturn();
  // The secret reaches the server by a file, as in production, never on its command line.
  const secretFile = join(work, "turn-secret");
  writeFileSync(secretFile, `${coturn.secret}\n`, { mode: 0o600 });
  server = await startSignalServer(undefined, [
    "--turn-url",
    coturn.url,
    "--turn-secret-file",
    secretFile,
    "--turn-ttl",
    String(TTL_SECONDS),
  ]);
  browser = await launchTestBrowser();
  alice = await openAppUser(browser, server, "alice", { initScript: relayOnly });
  bob = await openAppUser(browser, server, "bob", { initScript: relayOnly, env: { HOME: join(work, "bob") } });
}, 180_000);

afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await explainFailure([alice, bob], SCREENSHOT_DIR);
});

afterAll(async () => {
  for (const user of [alice, bob]) await user?.close().catch(() => undefined);
  await browser?.close();
  await server?.stop();
  await coturn?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("two people who can only reach each other through the relay", () => {
  it("chat and send a file through coturn, on credentials the signaling server handed out", async () => {
    await openConversation(alice, bob);
    await openConversation(bob, alice);
    await say(alice, bob, "hello through the relay");
    await say(bob, alice, "heard you, relayed");

    const path = join(work, "notes.bin");
    const hash = writeRandomFile(path, 256 * 1024);
    await sendFiles(alice, bob, [path]);
    await acceptFile(bob, "notes.bin");
    await waitUntilDone(bob, "notes.bin", 120_000);
    expect(await sha256Of(join(work, "bob", "Desktop", "notes.bin"))).toBe(hash);

    // Both ends of what carried it were relay candidates.
    const types = await waitFor("a connected link", () => carryingCandidateTypes(alice), (found) => found.length > 0);
    expect(new Set(types)).toEqual(new Set(["relay"]));
  }, 300_000);

  it("coturn refuses an expired credential and grants a fresh one", async () => {
    const now = Math.floor(Date.now() / 1000);
    const fresh = turnCredentials(coturn.secret, now + TTL_SECONDS, alice.peerId);
    const expired = turnCredentials(coturn.secret, now - 60, alice.peerId);
    const forged = { ...fresh, credential: turnCredentials("not-the-secret", now + TTL_SECONDS, alice.peerId).credential };

    expect(await gatherWith(alice, { urls: coturn.url, ...fresh })).toContain("relay");
    expect(await gatherWith(alice, { urls: coturn.url, ...expired })).toEqual([]);
    expect(await gatherWith(alice, { urls: coturn.url, ...forged })).toEqual([]);
  }, 120_000);
});
