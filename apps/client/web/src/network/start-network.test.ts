import { describe, expect, it, vi } from "vitest";
import { useRealHostPerFile } from "../bridge/test-host";
import { startNetworkLayer } from "./start-network";
import { fakeSignalingInto, type FakeSignaling } from "./test-signaling";

describe("startNetworkLayer against the real host", () => {
  const host = useRealHostPerFile();

  it("starts nothing without an unlocked identity, then connects as the identity once it exists", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const made: FakeSignaling[] = [];
    expect(await startNetworkLayer({ createSignalingClient: fakeSignalingInto(made) })).toBeNull();
    expect(warn).toHaveBeenCalledWith("[app]", "failed to load identity info:", "No identity loaded");
    expect(made).toEqual([]);

    await host.current().transport.call("setup_identity", { username: "net-start", password: "password-1", displayName: "Net Start" });
    vi.spyOn(console, "log").mockImplementation(() => {});
    const installed: unknown[][] = [];
    const layer = await startNetworkLayer({
      createSignalingClient: fakeSignalingInto(made),
      installFeatures: (features) => void installed.push([features, made.length]),
    });
    expect(layer).not.toBeNull();
    expect(installed).toEqual([[layer, 0]]); // the features were in place before the client connected
    expect(layer?.localPeerId).toMatch(/^[0-9a-f]{64}$/);
    expect(layer?.localX25519PublicKey).toMatch(/^[0-9a-f]{64}$/);
    expect(made.map((client) => [client.peerId, client.displayName, client.calls])).toEqual([
      [layer?.localPeerId, "Net Start", [["connect"]]],
    ]);

    // The challenge nonce is signed by the identity through the real command, under the challenge label:
    // the signature holds for "quorvale-challenge-v1:" and the nonce, never as a key exchange of the bare nonce.
    const nonce = "ab".repeat(32);
    const signature = await layer?.signChallenge(nonce);
    const verifies = (value: string) =>
      host.current().transport.call("verify_key_exchange", {
        senderEd25519PubHex: layer?.localPeerId,
        x25519PublicHex: value,
        signatureHex: signature,
      });
    const label = Buffer.from("quorvale-challenge-v1:", "ascii").toString("hex");
    expect(await verifies(label + nonce)).toBe(true);
    expect(await verifies(nonce)).toBe(false);
    layer?.stop();
    expect(made[0]?.calls.at(-1)).toEqual(["disconnect"]);
    vi.restoreAllMocks();
  });

  it("does not start when torn down while loading", async () => {
    const made: FakeSignaling[] = [];
    vi.spyOn(console, "log").mockImplementation(() => {});
    expect(await startNetworkLayer({ isCancelled: () => true, createSignalingClient: fakeSignalingInto(made) })).toBeNull();
    expect(made).toEqual([]);
    vi.restoreAllMocks();
  });
});
