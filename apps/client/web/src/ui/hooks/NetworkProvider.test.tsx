// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineLink } from "../../network/engine-link";
import { NetworkLayer } from "../../network/network-layer";
import type { SignalingHandlers } from "../../network/signaling-client";
import { FakeSignaling } from "../../network/test-signaling";
import { NetworkProvider, useNetwork } from "./NetworkProvider";

function Status() {
  const network = useNetwork();
  if (!network) return <p>offline engine</p>;
  return (
    <p>
      {network.connected ? "connected" : "disconnected"} to {network.connectedServerUrl ?? "none"}, {network.peers.length}{" "}
      peers
    </p>
  );
}

afterEach(() => vi.restoreAllMocks());

describe("useNetwork", () => {
  it("re-renders the views when the layer changes", () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    let handlers: SignalingHandlers = {};
    const layer = new NetworkLayer<EngineLink>({
      identity: { public_key: "b".repeat(64), display_name: "Me", fingerprint: "bbbbbb" },
      localX25519PublicKey: null,
      createLink: () => {
        throw new Error("no links in this test");
      },
      createSignalingClient: (peerId, name, h) => {
        handlers = h;
        return new FakeSignaling(peerId, name, h);
      },
    });
    layer.start();
    const { rerender } = render(
      <NetworkProvider layer={null}>
        <Status />
      </NetworkProvider>,
    );
    expect(screen.getByText("offline engine")).toBeTruthy();
    rerender(
      <NetworkProvider layer={layer}>
        <Status />
      </NetworkProvider>,
    );
    expect(screen.getByText("disconnected to none, 0 peers")).toBeTruthy();
    act(() => {
      handlers.onConnected?.("ws://127.0.0.1:8787");
      handlers.onPeerList?.([{ peerId: "c".repeat(64), fingerprint: "cccccc", displayName: "C" }]);
    });
    expect(screen.getByText("connected to ws://127.0.0.1:8787, 1 peers")).toBeTruthy();
    layer.stop();
  });
});
