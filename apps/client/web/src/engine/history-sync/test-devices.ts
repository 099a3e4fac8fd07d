import { AsyncLocalStorage } from "node:async_hooks";
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { setHostTransport } from "../../bridge/host-transport";
import { startStdioHost, type StdioHost } from "../../bridge/stdio-host";
import type { PeerLinks } from "../../network/peer-channel";
import { dispatchPeerMessage, registerPeerHandler } from "../../network/protocol";
import type { ChatMessage } from "../../network/protocol/chat-message";
import { MessageStore } from "../message-store";
import { HistorySync } from "./history-sync";
import { utf8Length } from "./page-fill";
import { ReplicationStates } from "./replication-states";

export interface Sent {
  to: string;
  message: Record<string, unknown>;
  /** UTF-8 bytes on the wire. */
  bytes: number;
}

/** One user's device: its own real host and store, the feature under test, and what it sent. */
export interface Device {
  peerId: string;
  host: StdioHost;
  store: MessageStore;
  states: ReplicationStates;
  feature: HistorySync;
  bots: Set<string>;
  sent: Sent[];
  /** Every command its host ran. */
  commands: string[];
  /** Runs the work as this device: its commands go to its own host. */
  run<T>(work: () => T): T;
}

export interface Devices {
  /** A device of the user with this peer id, its replication site id loaded. */
  device(peerId: string): Promise<Device>;
  /** Opens a link both ways (an ordered channel; messages arrive one timer turn later). */
  connect(a: Device, b: Device): void;
  /** A link from the device to a peer that only listens: what is sent there is recorded, never answered. */
  connectSilent(device: Device, peerId: string): void;
  disconnect(a: Device, b: Device): void;
  /** Delivers a raw message to the device as if the peer had sent it. */
  deliver(to: Device, fromPeerId: string, message: Record<string, unknown>): Promise<void>;
  /** Waits until no message is on its way and every store has written what it holds. */
  settle(): Promise<void>;
  /** Every console warning and info line, label dropped. */
  logs: string[];
}

const asDevice = new AsyncLocalStorage<Device>();
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Adds the records as the device (each one persisted by its host) and waits for the writes. */
export async function hold(device: Device, messages: readonly ChatMessage[]): Promise<void> {
  device.run(() => {
    for (const message of messages) device.store.addMessage(message);
  });
  await device.run(() => device.store.settled());
}

/**
 * Devices for each test of the file, each with its own `quorvale --stdio`. Messages between them go
 * through the real receive pipeline; the feature's handlers are reached through the receiving device.
 */
export function useDevices(): () => Devices {
  let active: Devices | null = null;
  let created: Device[] = [];
  const removals: (() => void)[] = [];

  beforeAll(() => {
    setHostTransport({
      call(command, args) {
        const device = asDevice.getStore();
        if (!device) return Promise.reject(`command ${command} outside any device`);
        device.commands.push(command);
        return device.host.transport.call(command, args);
      },
    });
    const feature = () => asDevice.getStore()!.feature;
    removals.push(
      registerPeerHandler("sync-request", (_c, peerId, m) => feature().handleSyncRequest(peerId, m)),
      registerPeerHandler("sync-response", (_c, peerId, m) => feature().handleSyncResponse(peerId, m)),
      registerPeerHandler("cr-sync-request", (_c, peerId, m) => feature().handleCrSyncRequest(peerId, m)),
      registerPeerHandler("cr-sync-response", (_c, peerId, m) => feature().handleCrSyncResponse(peerId, m)),
      registerPeerHandler("cr-sync-push", (_c, peerId) => feature().handleCrSyncPush(peerId)),
    );
  });
  afterAll(() => {
    for (const remove of removals.splice(0)) remove();
    setHostTransport(null);
  });

  beforeEach(() => {
    const logs: string[] = [];
    for (const level of ["warn", "log"] as const) {
      vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => void logs.push(parts.slice(1).map(String).join(" ")));
    }
    let inFlight = 0;
    // Per device: the peers its links reach (null for a silent peer).
    const reach = new Map<Device, Map<string, Device | null>>();

    const dispatch = (to: Device, fromPeerId: string, text: string): Promise<void> =>
      asDevice.run(to, () => dispatchPeerMessage({ localPeerId: to.peerId, onCallSignal: () => undefined }, fromPeerId, text));

    const linksOf = (device: Device): PeerLinks => {
      const sendTo = (peerId: string, text: string): boolean => {
        const target = reach.get(device)?.get(peerId);
        if (target === undefined) return false;
        device.sent.push({ to: peerId, message: JSON.parse(text) as Record<string, unknown>, bytes: utf8Length(text) });
        if (target === null) return true;
        inFlight += 1;
        setTimeout(() => void dispatch(target, device.peerId, text).finally(() => (inFlight -= 1)), 0);
        return true;
      };
      return {
        sendTo,
        getConnectedPeerIds: () => new Set(reach.get(device)?.keys()),
        channelTo: (peerId) => ({
          peerId,
          get isOpen() {
            return reach.get(device)?.has(peerId) ?? false;
          },
          send: (text) => sendTo(peerId, text),
        }),
      };
    };

    active = {
      logs,
      async device(peerId) {
        const store = new MessageStore();
        const states = new ReplicationStates();
        const bots = new Set<string>();
        const device: Device = {
          peerId,
          host: startStdioHost(),
          store,
          states,
          feature: new HistorySync({ store, states, isBotPeer: (id) => bots.has(id) }),
          bots,
          sent: [],
          commands: [],
          run: (work) => asDevice.run(device, work),
        };
        created.push(device);
        reach.set(device, new Map());
        device.feature.attach({ links: linksOf(device), localPeerId: peerId });
        await device.run(() => states.loadLocalSiteId());
        return device;
      },
      connect(a, b) {
        reach.get(a)!.set(b.peerId, b);
        reach.get(b)!.set(a.peerId, a);
      },
      connectSilent(device, peerId) {
        reach.get(device)!.set(peerId, null);
      },
      disconnect(a, b) {
        reach.get(a)!.delete(b.peerId);
        reach.get(b)!.delete(a.peerId);
      },
      deliver: (to, fromPeerId, message) => dispatch(to, fromPeerId, JSON.stringify(message)),
      async settle() {
        for (let quiet = 0; quiet < 3; ) {
          await sleep(10);
          await Promise.all(created.map((device) => device.run(() => device.store.settled())));
          quiet = inFlight === 0 ? quiet + 1 : 0;
        }
      },
    };
  });

  afterEach(async () => {
    for (const device of created) {
      device.feature.detach();
      await device.run(() => device.store.settled());
      await device.host.close();
    }
    created = [];
    active = null;
    vi.restoreAllMocks();
  });

  return () => {
    if (!active) throw new Error("no devices outside a test");
    return active;
  };
}
