import type { SignalingFactory, SignalingPort } from "./network-layer";
import type { SignalingHandlers } from "./signaling-client";
import type { SignalPayload } from "./signaling-types";

/** A signaling client that records what the layer asks of it; tests play the server through `handlers`. */
export class FakeSignaling implements SignalingPort {
  calls: unknown[][] = [];
  constructor(
    readonly peerId: string,
    readonly displayName: string,
    readonly handlers: SignalingHandlers,
  ) {}
  connect(): void {
    this.calls.push(["connect"]);
  }
  disconnect(): void {
    this.calls.push(["disconnect"]);
  }
  connectToServer(url: string): void {
    this.calls.push(["connectToServer", url]);
  }
  sendSignal(target: string, payload: SignalPayload): void {
    this.calls.push(["sendSignal", target, payload]);
  }
  sendChallengeResponse(signature: string, nonce?: string): void {
    this.calls.push(["challenge-response", signature, nonce]);
  }
  updateGeo(): void {}
  updateDisplayName(name: string): void {
    this.calls.push(["updateDisplayName", name]);
  }
}

/** A factory that keeps every client it makes in `made`. */
export function fakeSignalingInto(made: FakeSignaling[]): SignalingFactory {
  return (peerId, displayName, handlers) => {
    const client = new FakeSignaling(peerId, displayName, handlers);
    made.push(client);
    return client;
  };
}
