import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../network/protocol/chat-message";
import type { CrChange } from "./change-checks";
import { PUSH_DELAY_MS } from "./own-device-push";
import { MAX_CHANNEL_MESSAGE_BYTES } from "./page-fill";
import { conversation } from "./test-messages";
import { hold, useDevices, type Device, type Devices, type Sent } from "./test-devices";

const SELF = "5e".repeat(32);
const BOB = "b2".repeat(32);
const T0 = 1_700_000_000_000;

const devices = useDevices();

const ofType = (device: Device, type: string): Sent[] => device.sent.filter((s) => s.message.type === type);
const call = <T>(device: Device, command: string, args: Record<string, unknown> = {}) =>
  device.run(() => device.host.transport.call(command, args)) as Promise<T>;
const rows = (device: Device) => call<ChatMessage[]>(device, "db_get_all_messages");
/** The newest version of the device's own change feed. */
const feedVersion = (device: Device) => call<number>(device, "db_apply_changes", { changes: [] });
const storedStates = (device: Device) => call<{ peerId: string; siteId: string; lastSeenVersion: number }[]>(device, "db_get_cr_sync_states");

/** Two devices of the user, and the whole feed of the second once it holds `count` messages. */
async function withSourceFeed(d: Devices, count: number): Promise<{ device: Device; source: Device; feed: CrChange[] }> {
  const device = await d.device(SELF);
  const source = await d.device(SELF);
  await hold(source, conversation(BOB, SELF, count, T0));
  const feed = await call<CrChange[]>(source, "db_get_changes_since", { peerSiteId: "", sinceVersion: 0 });
  return { device, source, feed };
}

/** Waits for the writes, the nudge they cause and the exchange it starts. */
async function afterPush(d: Devices): Promise<void> {
  await d.settle();
  await new Promise((done) => setTimeout(done, PUSH_DELAY_MS + 100));
  await d.settle();
}

/** Both devices run the open step, as when their link opens. */
async function open(d: Devices, a: Device, b: Device): Promise<void> {
  d.connect(a, b);
  a.run(() => a.feature.startCatchUp(b.peerId));
  b.run(() => b.feature.startCatchUp(a.peerId));
  await d.settle();
}

describe("replication between two devices of one identity", () => {
  it("converges through pages that fit one message and keeps each peer's cursor on the peer's own clock", async () => {
    const d = devices();
    const first = await d.device(SELF);
    const second = await d.device(SELF);
    await hold(first, conversation(SELF, BOB, 450, T0));
    const later = conversation(BOB, SELF, 30, T0 + 1000);
    await hold(second, later);
    await call(second, "db_edit_message", { id: later[0]!.id, newBody: "beef", encrypted: true, editedAt: 5 });
    second.run(() => second.store.deleteMessage(later[1]!.id));

    await open(d, first, second);

    expect(await rows(first)).toEqual(await rows(second));
    expect((await rows(first)).length).toBe(450 + 29);
    expect(first.store.getConversation(SELF, BOB)).toHaveLength(450 + 29);
    const pages = ofType(first, "cr-sync-response");
    expect(pages.length).toBeGreaterThan(2);
    for (const page of pages) expect(page.bytes).toBeLessThanOrEqual(MAX_CHANNEL_MESSAGE_BYTES);
    expect(pages.slice(0, -1).every((page) => page.message.more === true)).toBe(true);
    // Each side's cursor is the newest version of the other's feed that it was sent, not its own version.
    for (const [device, other] of [[first, second], [second, first]] as const) {
      const sent = await call<CrChange[]>(other, "db_get_changes_since", { peerSiteId: device.states.localSiteId, sinceVersion: 0 });
      const [state] = await storedStates(device);
      expect(state).toEqual({ peerId: SELF, siteId: other.states.localSiteId, lastSeenVersion: sent.at(-1)!.dbVersion });
      expect(state!.lastSeenVersion).not.toBe(await feedVersion(device));
    }

    // A push brings only what is new since the cursor.
    const requestsBefore = ofType(first, "cr-sync-request").length;
    const cursor = (await storedStates(first))[0]!.lastSeenVersion;
    await hold(second, conversation(BOB, SELF, 1, T0 + 5000));
    second.run(() => second.feature.pushToOwnDevices());
    await new Promise((done) => setTimeout(done, 300));
    await d.settle();
    const [request] = ofType(first, "cr-sync-request").slice(requestsBefore);
    expect(request!.message).toMatchObject({ sinceVersion: cursor });
    expect(request!.message).not.toHaveProperty("sinceSeq");
    expect((ofType(second, "cr-sync-response").at(-1)!.message.changes as unknown[]).length).toBeLessThan(20);
    expect(await rows(first)).toEqual(await rows(second));
  });

  it("shows each device at once what the other wrote: older messages in place, edits, deletions and reactions", async () => {
    const d = devices();
    const first = await d.device(SELF);
    const second = await d.device(SELF);
    const older = conversation(SELF, BOB, 300, T0);
    const newer = conversation(BOB, SELF, 3, T0 + 1000);
    await hold(first, older);
    await hold(second, newer);
    await open(d, first, second);
    const everyId = [...older, ...newer].map((m) => m.id);
    for (const device of [first, second]) {
      expect(device.store.getConversation(SELF, BOB).map((m) => m.id)).toEqual(everyId);
    }

    second.run(() => {
      second.store.applyEdit(older[0]!.id, "beef", true);
      second.store.deleteMessage(older[1]!.id);
      second.store.addReaction(older[2]!.id, "👍", SELF);
      second.store.addReaction(newer[0]!.id, "🎉", BOB);
    });
    first.run(() => first.store.addReaction(older[3]!.id, "👀", SELF));
    // Each write nudges the other device by itself.
    await afterPush(d);
    second.run(() => second.store.removeReaction(older[2]!.id, "👍", SELF));
    await afterPush(d);

    for (const device of [first, second]) {
      const { store } = device;
      expect(store.getConversation(SELF, BOB).map((m) => m.id)).toEqual(everyId.filter((id) => id !== older[1]!.id));
      expect(store.getMessage(older[0]!.id)).toMatchObject({ body: "beef", edited: true });
      expect([older[2], older[3], newer[0]].map((m) => store.reactionsOf(m!.id))).toEqual([
        undefined,
        new Map([["👀", [SELF]]]),
        new Map([["🎉", [BOB]]]),
      ]);
    }
    expect(await rows(first)).toEqual(await rows(second));
    const reactions = (device: Device) => call<unknown[]>(device, "db_get_all_reactions");
    expect(new Set(await reactions(first))).toEqual(new Set(await reactions(second)));
  });

  it("resumes inside a version a page ended in, and records only versions it has whole", async () => {
    const d = devices();
    const { device, source, feed } = await withSourceFeed(d, 2);
    const lastVersion = feed.at(-1)!.dbVersion;
    const cut = feed.findIndex((change) => change.dbVersion === lastVersion) + 4;
    d.connectSilent(device, SELF);
    device.run(() => device.feature.startCatchUp(SELF));
    const answer = { type: "cr-sync-response", dbVersion: 0, siteId: source.states.localSiteId, sinceVersion: 0 };

    await d.deliver(device, SELF, { ...answer, changes: feed.slice(0, cut), more: true });
    expect((await storedStates(device))[0]!.lastSeenVersion).toBe(lastVersion - 1);
    const resume = ofType(device, "cr-sync-request").at(-1)!.message;
    expect(resume).toMatchObject({ sinceVersion: lastVersion, sinceSeq: feed[cut - 1]!.seq });

    await d.deliver(device, SELF, { ...answer, sinceVersion: lastVersion, sinceSeq: feed[cut - 1]!.seq, changes: feed.slice(cut) });
    expect((await storedStates(device))[0]!.lastSeenVersion).toBe(lastVersion);
    expect(await rows(device)).toEqual(await rows(source));
    expect(device.store.getConversation(BOB, SELF)).toHaveLength(2);
    // An answer to a request no longer outstanding is applied but moves nothing on.
    const requests = ofType(device, "cr-sync-request").length;
    await d.deliver(device, SELF, { ...answer, changes: feed.slice(0, 2), more: true });
    expect(ofType(device, "cr-sync-request")).toHaveLength(requests);
  });

  it("starts over from the first version when another database answers to the same peer id", async () => {
    const d = devices();
    const first = await d.device(SELF);
    const second = await d.device(SELF);
    await hold(second, conversation(BOB, SELF, 60, T0));
    await open(d, first, second);
    d.disconnect(first, second);

    // A third device, or a restored copy with a site id of its own, with a shorter feed.
    const third = await d.device(SELF);
    const own = conversation(SELF, BOB, 3, T0 + 1000);
    await hold(third, own);
    await open(d, first, third);

    expect(own.every((m) => first.store.getMessage(m.id))).toBe(true);
    expect((await storedStates(first))[0]!.siteId).toBe(third.states.localSiteId);
  });

  it("applies nothing of an oversized answer, and only the messages table of one that passes", async () => {
    const d = devices();
    const { device, feed } = await withSourceFeed(d, 1);

    await d.deliver(device, SELF, { type: "cr-sync-response", changes: Array(10_001).fill(0), dbVersion: 0 });
    expect(d.logs).toContain(`rejected oversized cr-sync-response (10001 changes) from ${SELF.slice(0, 8)}...`);
    expect(device.commands).not.toContain("db_apply_changes");

    const three = [feed[0], { ...feed[1]!, table: "contacts" }, feed[2]];
    await d.deliver(device, SELF, { type: "cr-sync-response", changes: three, dbVersion: 0 });
    expect(d.logs).toContain('rejected change for disallowed table "contacts"');
    const applied = await call<CrChange[]>(device, "db_get_changes_since", { peerSiteId: "", sinceVersion: 0 });
    expect(applied.map((change) => change.cid)).toEqual([feed[0]!.cid, feed[2]!.cid]);
  });
});
