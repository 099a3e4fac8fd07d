import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { useRealHostPerFile } from "../../bridge/test-host";
import { recordingLinks } from "../../network/test-links";
import { KeyTrust } from "../contacts/key-trust";
import { DirectMessages } from "../direct-messages";
import { receiveChat } from "../direct-messages/receive-chat";
import { MessageStore } from "../message-store";
import { HistorySync } from "./history-sync";
import { ReplicationStates } from "./replication-states";
import { conversation } from "./test-messages";

const SELF = "5e".repeat(32);
const BOB = "b2".repeat(32);

useRealHostPerFile();
const loaded = new ReplicationStates();
beforeAll(() => loaded.loadLocalSiteId());

/** The feature for SELF over recording links to the peers in `open`. */
function feature(states: ReplicationStates, open: string[]) {
  const links = recordingLinks(new Set(open));
  const history = new HistorySync({ store: new MessageStore(), states, isBotPeer: () => false });
  history.attach({ links, localPeerId: SELF });
  const types = () => links.sent.map((s) => s.message.type);
  return { history, links, types };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("starting a catch-up when a link opens", () => {
  it.each([
    { name: "a peer of another identity gets message catch-up", peer: BOB, siteKnown: true, type: "sync-request" },
    { name: "another device of the user gets replication", peer: SELF, siteKnown: true, type: "cr-sync-request" },
    { name: "without a local site id even a device gets message catch-up", peer: SELF, siteKnown: false, type: "sync-request" },
  ])("$name", ({ peer, siteKnown, type }) => {
    const { history, links, types } = feature(siteKnown ? loaded : new ReplicationStates(), [peer]);
    history.startCatchUp(peer);
    expect(types()).toEqual([type]);
    if (type === "cr-sync-request") expect(links.sent[0]!.message).toEqual({ type, siteId: loaded.localSiteId, sinceVersion: 0, v: 1 });
  });

  it("waits for a device's link 1 and then 2 seconds, and gives up after the third try", () => {
    vi.useFakeTimers();
    const open = new Set<string>();
    const links = recordingLinks(open);
    const history = new HistorySync({ store: new MessageStore(), states: loaded, isBotPeer: () => false });
    history.attach({ links, localPeerId: SELF });

    history.startCatchUp(SELF);
    vi.advanceTimersByTime(2999);
    open.add(SELF);
    vi.advanceTimersByTime(1);
    expect(links.sent.map((s) => s.message.type)).toEqual(["cr-sync-request"]);

    open.clear();
    history.startCatchUp(SELF);
    vi.advanceTimersByTime(10_000);
    expect(links.sent).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("the same-identity nudge", () => {
  it("makes one push of calls close together, and none without a device's link", () => {
    vi.useFakeTimers();
    const logs = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const { history, types } = feature(loaded, [SELF]);
    for (let i = 0; i < 3; i++) {
      history.pushToOwnDevices();
      vi.advanceTimersByTime(150);
    }
    vi.advanceTimersByTime(200);
    expect(types()).toEqual(["cr-sync-push"]);
    expect(logs.mock.calls.map((parts) => parts.slice(1).join(" "))).toContain("pushed sync notification to same-identity device");

    const alone = feature(loaded, [BOB]);
    alone.history.pushToOwnDevices();
    vi.advanceTimersByTime(500);
    expect(alone.types()).toEqual([]);
  });

  it("follows every chat sent and every new chat received", async () => {
    let nudges = 0;
    const store = new MessageStore();
    const direct = new DirectMessages({
      store,
      keys: new KeyTrust(),
      isBotPeer: () => true,
      alerts: { notifyMessage: () => undefined, playMessageSound: () => undefined },
      nudgeOwnDevices: () => void (nudges += 1),
    });
    const context = direct.attach({ links: recordingLinks(new Set([BOB])), localPeerId: SELF, localName: () => "Me" });
    await direct.sendChatMessage(BOB, "hello bot");
    expect(nudges).toBe(1);
    const [chat] = conversation(BOB, SELF, 1, Date.now());
    await receiveChat(context, BOB, chat!);
    await receiveChat(context, BOB, chat!);
    expect(nudges).toBe(2);
    await store.settled();
    direct.detach();
  });
});
