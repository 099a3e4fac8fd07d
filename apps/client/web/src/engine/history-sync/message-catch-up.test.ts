import { describe, expect, it } from "vitest";
import { ulid } from "../../lib/ulid";
import type { ChatMessage } from "../../network/protocol/chat-message";
import { MAX_SYNC_KNOWN_IDS, MAX_SYNC_MESSAGES } from "../../network/protocol/limits";
import { GroupStore } from "../groups/group-store";
import { MAX_CHANNEL_MESSAGE_BYTES } from "./page-fill";
import { conversation } from "./test-messages";
import { hold, useDevices, type Device, type Devices, type Sent } from "./test-devices";

const ALICE = "a1".repeat(32);
const BOB = "b2".repeat(32);
const CAROL = "c3".repeat(32);
const T0 = 1_700_000_000_000;

const devices = useDevices();

const ofType = (device: Device, type: string): Sent[] => device.sent.filter((s) => s.message.type === type);
const idsOf = (messages: readonly ChatMessage[]) => messages.map((m) => m.id);

/** The user's device holding the records, with a link to a peer that never answers on its own. */
async function holding(d: Devices, peerId: string, records: readonly ChatMessage[], listener: string): Promise<Device> {
  const device = await d.device(peerId);
  await hold(device, records);
  d.connectSilent(device, listener);
  return device;
}

describe("message catch-up", () => {
  it("catches up a history past both receivers' limits, window by window and page by page", async () => {
    const d = devices();
    const alice = await d.device(ALICE);
    const bob = await d.device(BOB);
    // Bob holds 7,500 messages with Alice; Alice lacks the first 1,500 and every tenth after them, so that
    // she knows more ids than one request may list and lacks more than one answer may carry.
    const history = [...conversation(BOB, ALICE, 3750, T0), ...conversation(ALICE, BOB, 3750, T0 + 5000)];
    await hold(bob, [...history, ...conversation(BOB, CAROL, 30, T0 + 2000)]);
    const kept = history.filter((m) => m.timestamp >= T0 + 1500 && m.timestamp % 10 !== 0);
    expect(kept.length).toBeGreaterThan(MAX_SYNC_KNOWN_IDS);
    await hold(alice, kept);

    d.connect(alice, bob);
    alice.run(() => alice.feature.startCatchUp(BOB));
    await d.settle();

    expect(idsOf(alice.store.getConversation(ALICE, BOB))).toEqual(idsOf(history).sort());
    const stored = await alice.run(() => alice.host.transport.call("db_get_all_messages", {}));
    expect((stored as unknown[]).length).toBe(history.length);

    const requests = ofType(alice, "sync-request");
    const responses = ofType(bob, "sync-response");
    expect(requests.filter((r) => r.message.until !== undefined).length).toBeGreaterThanOrEqual(1);
    expect(responses.filter((r) => r.message.more === true).length).toBeGreaterThanOrEqual(2);
    for (const { message, bytes } of [...requests, ...responses]) {
      expect(bytes).toBeLessThanOrEqual(MAX_CHANNEL_MESSAGE_BYTES);
      expect((message.knownIds as unknown[] | undefined)?.length ?? 0).toBeLessThanOrEqual(MAX_SYNC_KNOWN_IDS);
      expect((message.messages as unknown[] | undefined)?.length ?? 0).toBeLessThanOrEqual(MAX_SYNC_MESSAGES);
    }
    // Nothing twice, and nothing of Bob's other conversation.
    const carried = responses.flatMap((r) => (r.message.messages as ChatMessage[]).map((m) => m.id));
    expect(new Set(carried).size).toBe(carried.length);
    expect(carried.length).toBe(history.length - kept.length);
  });

  it("answers an unpaged request with a first page, and nothing when nothing is missing", async () => {
    const d = devices();
    const history = conversation(BOB, ALICE, 1500, T0);
    const bob = await holding(d, BOB, history, ALICE);

    await d.deliver(bob, ALICE, { type: "sync-request", conversationWith: ALICE, knownIds: [] });
    const [first] = ofType(bob, "sync-response");
    expect(first!.message).not.toHaveProperty("after");
    expect(first!.message.more).toBe(true);
    expect(first!.bytes).toBeLessThanOrEqual(MAX_CHANNEL_MESSAGE_BYTES);
    expect(idsOf(first!.message.messages as ChatMessage[])).toEqual(idsOf(history).slice(0, (first!.message.messages as unknown[]).length));

    await d.deliver(bob, ALICE, { type: "sync-request", conversationWith: ALICE, knownIds: idsOf(history) });
    expect(ofType(bob, "sync-response")).toHaveLength(1);
  });

  it("asks a peer of a small history in the unpaged form and takes its answer whole", async () => {
    const d = devices();
    const known = conversation(BOB, ALICE, 3, T0);
    const alice = await holding(d, ALICE, known, BOB);

    alice.run(() => alice.feature.startCatchUp(BOB));
    const [request] = ofType(alice, "sync-request");
    expect(request!.message).toEqual({ type: "sync-request", conversationWith: ALICE, knownIds: idsOf(known), v: 1 });

    const missing = conversation(ALICE, BOB, 40, T0 + 100);
    await d.deliver(alice, BOB, { type: "sync-response", messages: missing });
    await d.settle();
    expect(alice.store.getConversation(ALICE, BOB)).toHaveLength(43);
    expect(ofType(alice, "sync-request")).toHaveLength(1);
  });

  it("never sends an own text still held in the clear to a peer that is no bot, nor an offer record", async () => {
    const d = devices();
    const sealed = conversation(BOB, ALICE, 2, T0);
    const held: ChatMessage = { ...conversation(BOB, ALICE, 1, T0 + 10)[0]!, body: "plain words", encrypted: false };
    const offer: ChatMessage = { ...conversation(BOB, ALICE, 1, T0 + 20)[0]!, body: "{}", encrypted: false, messageType: "file-offer" };
    const bob = await holding(d, BOB, [...sealed, held, offer], ALICE);

    const answered = async () => {
      await d.deliver(bob, ALICE, { type: "sync-request", conversationWith: ALICE, knownIds: [] });
      return idsOf(ofType(bob, "sync-response").at(-1)!.message.messages as ChatMessage[]);
    };
    expect(await answered()).toEqual(idsOf(sealed));
    bob.bots.add(ALICE);
    expect(await answered()).toEqual([...idsOf(sealed), held.id]);
  });

  it("answers a member removed from a group nothing of it, before or after the removal", async () => {
    const d = devices();
    const alice = await d.device(ALICE);
    const groups = new GroupStore();
    const group = { id: ulid(T0), name: "trio", members: [ALICE, BOB, CAROL], creatorPeerId: ALICE };
    groups.addGroupIfNew(group);
    alice.store.setGroupLookup((id) => groups.isGroup(id));
    alice.feature.setSharedGroupLookup((local, peer) => groups.sharedGroupIds(local, peer));
    const before = conversation(BOB, group.id, 3, T0 + 10);
    await hold(alice, before);
    await alice.run(() => groups.removeMember(group.id, CAROL));
    const after = conversation(ALICE, group.id, 3, T0 + 20);
    await hold(alice, after);

    const cases: [peer: string, answered: ChatMessage[]][] = [
      [CAROL, []],
      [BOB, [...before, ...after]],
    ];
    for (const [peer, answered] of cases) {
      d.connectSilent(alice, peer);
      await d.deliver(alice, peer, { type: "sync-request", conversationWith: peer, knownIds: [] });
      const answers = ofType(alice, "sync-response").filter((sent) => sent.to === peer);
      expect(answers.flatMap((sent) => idsOf(sent.message.messages as ChatMessage[]))).toEqual(idsOf(answered));
    }
  });

  it("keeps only entries of the conversations the two share, counting duplicates", async () => {
    const d = devices();
    const alice = await d.device(ALICE);
    const group = ulid(T0);
    const other = ulid(T0 + 1);
    alice.feature.setSharedGroupLookup((_local, peer) => (peer === BOB ? [group] : []));
    const mine = conversation(BOB, ALICE, 2, T0);
    await hold(alice, mine);
    const entries = [
      ...mine,
      ...conversation(BOB, ALICE, 1, T0 + 10),
      ...conversation(CAROL, BOB, 1, T0 + 20), // two third parties
      ...conversation(CAROL, group, 1, T0 + 30), // the shared group
      ...conversation(BOB, other, 1, T0 + 40), // a group Alice does not share with Bob
      { ...conversation(BOB, ALICE, 1, T0 + 50)[0]!, body: "{}", encrypted: false, messageType: "file-offer" }, // Bob's own record
    ];
    await d.deliver(alice, BOB, { type: "sync-response", messages: entries });

    const added = entries.filter((m) => alice.store.getMessage(m.id)).map((m) => m.recipientPeerId);
    expect(added).toEqual([ALICE, ALICE, ALICE, group]);
    expect(d.logs).toContain(`sync-response from ${BOB.slice(0, 8)}...: 2 new, 2 duplicate`);
  });
});
