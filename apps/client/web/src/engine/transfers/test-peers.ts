import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { FramePart } from "../../bridge/binary-frame";
import { startStdioHost, type StdioHost } from "../../bridge/stdio-host";
import type { PacedChannel, PacedLinks } from "../../network/peer-channel";
import type { SendStatus } from "../../network/peer-link";
import type { PeerMessageMap } from "../../network/protocol";
import { FileTransferManager } from "./file-transfer-manager";
import type { OfferBody } from "./file-sender";
import { TransferHost } from "./transfer-host";

// Test support: two peers, each with its own real host process, joined by an in-memory link.

export interface Side {
  peerId: string;
  host: StdioHost;
  manager: FileTransferManager;
  /** The conversation records of offers this side made or received. */
  records: { direction: string; peerId: string; peerName: string; offer: OfferBody }[];
}

/** A host on `dataDir` (kept when it ends, so a restart finds it) with a manager of its own. */
export function startSide(peerId: string, dataDir: string): Side {
  const host = startStdioHost({ dataDir });
  const manager = new FileTransferManager(new TransferHost(() => host.transport));
  return { peerId, host, manager, records: [] };
}

type Routed = { [K in keyof PeerMessageMap]: PeerMessageMap[K] }[keyof PeerMessageMap];

/** What the dispatcher does with a transfer message, after its checks passed. */
function deliver(to: Side, from: string, message: Routed): unknown {
  const { sender, receiver } = to.manager;
  switch (message.type) {
    case "file-offer":
      return receiver.handleIncomingOffer(from, from.slice(0, 8), message);
    case "file-accept":
      return sender.handleAccept(from, message);
    case "file-chunk":
      return receiver.handleChunk(from, message);
    case "dir-offer":
      return receiver.handleIncomingDirOffer(from, message);
    case "file-request":
      return sender.handleFileRequest(from, message);
    case "resume-transfer":
      return sender.handleResumeRequest(from, message);
    case "resume-accept":
      return receiver.handleResumeAccept(from, message);
    case "resume-reject":
      return receiver.handleResumeReject(from, message);
    case "file-ack":
      return sender.handleAck(from, message);
    default:
      throw new Error(`not a transfer message: ${message.type}`);
  }
}

/**
 * An ordered, reliable link between two sides, delivering each message on a later turn of the event loop.
 * Its queue never pushes back, except before a cut: `cutAfterChunks` closes it once that many chunks
 * reached the receiver, and the queue stays full from the last of them until then, so the sender is
 * still sending when the link goes, however fast it reads.
 */
export class TestWire {
  open = true;
  /** Every message in the order it was sent, for checks of what went over the wire. */
  readonly log: { from: string; message: Routed }[] = [];
  cutAfterChunks = Infinity;
  /**
   * Both sides read what arrives as peers from before flow-control windows would: the fields naming
   * windows and acknowledgements are left out of what is delivered.
   */
  olderForm = false;
  private chunksSent = 0;
  private chunksDelivered = 0;
  private readonly closed: (() => void)[] = [];
  /** Messages on their way or still being handled. */
  private busy = 0;

  constructor(
    private a: Side,
    private b: Side,
  ) {}

  /** Attaches both sides: sends go over this wire; offers are recorded per side. */
  connect(): void {
    for (const [self, other] of [
      [this.a, this.b],
      [this.b, this.a],
    ] as const) {
      self.manager.attach(this.linksFor(self, other), (direction, peerId, peerName, offer) =>
        self.records.push({ direction, peerId, peerName, offer }),
      );
    }
  }

  /** Replaces a side after a restart and attaches it. */
  replace(old: Side, side: Side): void {
    if (this.a === old) this.a = side;
    else this.b = side;
    this.connect();
  }

  /** The link opens again: each side runs its resume step towards the other. */
  reopen(): void {
    this.open = true;
    this.cutAfterChunks = Infinity;
    this.a.manager.receiver.resumeFrom(this.channel(this.a, this.b));
    this.b.manager.receiver.resumeFrom(this.channel(this.b, this.a));
  }

  /** Resolves once every message sent has been handled, so no handler outlives its host. */
  settle(): Promise<void> {
    return until(() => this.busy === 0, "the wire to settle");
  }

  /** The link closes: both sides run their clean-up step. */
  close(): void {
    if (!this.open) return;
    this.open = false;
    for (const drained of this.closed.splice(0)) drained();
    this.a.manager.markErrorForPeer(this.b.peerId);
    this.b.manager.markErrorForPeer(this.a.peerId);
  }

  private channel(self: Side, other: Side): PacedChannel {
    const send = (text: string): SendStatus => {
      if (!this.open) return "dropped";
      const message = JSON.parse(text) as Routed;
      this.log.push({ from: self.peerId, message });
      const delivered = this.olderForm ? withoutWindows(message) : message;
      this.busy += 1;
      setTimeout(() => {
        if (!this.open) return void (this.busy -= 1);
        if (message.type === "file-chunk" && ++this.chunksDelivered >= this.cutAfterChunks) this.close();
        void Promise.resolve(deliver(other, self.peerId, delivered)).finally(() => (this.busy -= 1));
      }, 0);
      if (message.type === "file-chunk" && ++this.chunksSent >= this.cutAfterChunks) return "backpressure";
      return "sent";
    };
    const isOpen = () => this.open;
    return {
      peerId: other.peerId,
      get isOpen() {
        return isOpen();
      },
      send: (text) => send(text) !== "dropped",
      trySend: send,
      waitForDrain: () =>
        this.chunksSent >= this.cutAfterChunks && this.open
          ? new Promise<void>((drained) => this.closed.push(drained))
          : Promise.resolve(),
    };
  }

  private linksFor(self: Side, other: Side): PacedLinks {
    return {
      channelTo: () => this.channel(self, other),
      sendTo: (_peerId, text) => this.channel(self, other).send(text),
      getConnectedPeerIds: () => new Set(this.open ? [other.peerId] : []),
    };
  }
}

function withoutWindows(message: Routed): Routed {
  const older: Record<string, unknown> = { ...message };
  delete older.acks;
  delete older.window;
  return older as Routed;
}

/**
 * Holds the side's chunk writes until released, as a host stuck on a slow disk would; gives the
 * release, after which writes go through at once.
 */
export function holdWrites(side: Side): () => void {
  const real = side.host.transport;
  const held: (() => void)[] = [];
  let holding = true;
  const hold = <T>(command: string, call: () => Promise<T>): Promise<T> =>
    holding && command.startsWith("transfer_write")
      ? new Promise<T>((resolve, reject) => held.push(() => void call().then(resolve, reject)))
      : call();
  side.host.transport = {
    call: (command, args) => hold(command, () => real.call(command, args)),
    ...(real.callWithBytes && {
      callWithBytes: (command: string, args: Record<string, unknown>, parts: readonly FramePart[]) =>
        hold(command, () => real.callWithBytes!(command, args, parts)),
    }),
  };
  return () => {
    holding = false;
    for (const write of held.splice(0)) write();
  };
}

/** A home folder for the hosts, so received files land in a desktop folder of the test's. */
export function useTestHome(): { readonly path: string; restore(): void } {
  const saved = { HOME: process.env.HOME, XDG_CONFIG_HOME: process.env.XDG_CONFIG_HOME };
  const path = mkdtempSync(join(tmpdir(), "quorvale-home-"));
  process.env.HOME = path;
  delete process.env.XDG_CONFIG_HOME; // its user-dirs file could name another desktop folder
  return {
    path,
    restore() {
      for (const [key, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[key];
        else process.env[key] = value;
      }
      rmSync(path, { recursive: true, force: true });
    },
  };
}

/** Polls until `condition` holds; the hosts answer in their own time. */
export async function until(condition: () => boolean, what: string, timeoutMs = 20_000): Promise<void> {
  const started = Date.now();
  while (!condition()) {
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
