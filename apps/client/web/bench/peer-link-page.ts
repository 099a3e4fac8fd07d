// Browser side of the data-channel benchmark: two real peer links in one page, signalled directly.
import { PeerLink } from "../src/network/peer-link";

export interface Throughput {
  ms: number;
  bytes: number;
  backpressureWaits: number;
  heapBytes: number | null;
}

declare global {
  interface Window {
    measureThroughput(chunks: number, chunkChars: number): Promise<Throughput>;
  }
}

const SENDER = "a".repeat(64);
const RECEIVER = "b".repeat(64);

window.measureThroughput = async (chunks, chunkChars) => {
  let receivedChunks = 0;
  let bytes = 0;
  let allReceived!: () => void;
  const done = new Promise<void>((resolve) => (allReceived = resolve));
  let opened!: () => void;
  const open = new Promise<void>((resolve) => (opened = resolve));
  // Links hand signals straight to each other; order is kept by each link's own queue.
  const links: { sender?: PeerLink; receiver?: PeerLink } = {};
  links.receiver = new PeerLink(SENDER, (p) => void links.sender?.handleSignal(p), {
    onMessage: (data) => {
      bytes += data.length;
      receivedChunks += 1;
      if (receivedChunks === chunks) allReceived();
    },
  }, { localPeerId: RECEIVER });
  links.sender = new PeerLink(RECEIVER, (p) => void links.receiver?.handleSignal(p), { onOpen: () => opened() }, {
    localPeerId: SENDER,
  });
  await links.sender.createOffer();
  // Outside a loopback-only namespace the browser gathers no usable candidates and never opens.
  await Promise.race([
    open,
    new Promise((_, reject) =>
      setTimeout(() => reject(new Error("data channel did not open within 15 s; run inside unshare --net")), 15_000),
    ),
  ]);

  const payload = "x".repeat(chunkChars);
  let backpressureWaits = 0;
  const start = performance.now();
  for (let i = 0; i < chunks; i += 1) {
    if (links.sender.send(payload) === "backpressure") {
      backpressureWaits += 1;
      await links.sender.waitForDrain();
    }
  }
  await done;
  const ms = performance.now() - start;
  const memory = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory;
  links.sender.close();
  links.receiver.close();
  return { ms, bytes, backpressureWaits, heapBytes: memory?.usedJSHeapSize ?? null };
};
