import { describe, expect, it, vi } from "vitest";
import { invoke } from "../../bridge/invoke";
import { metrics } from "../../diagnostics/metrics";
import { ulid } from "../../lib/ulid";
import { chatFrom, storedRow } from "../direct-messages/test-harness";
import { GroupStore } from "./group-store";
import { peer8, storedGroupKey, useGroups, type GroupHarness } from "./test-harness";

const harness = useGroups();

type Invite = { group: { id: string; members: string[] }; encryptedGroupKey?: string; groupKey?: string };

const invitesTo = (h: GroupHarness, peerId: string) => h.sentTo(peerId, "group-invite") as unknown as Invite[];

/** A group Alice made with Bob and Carol, Bob's key verified and his link open. */
async function aliceGroup(h: GroupHarness) {
  await h.learnKeyOf(h.bob);
  return h.group.createGroup("friends", [h.bob.peerId, h.carol.peerId]);
}

/** A group Bob made and invited Alice to, with a key Alice holds. */
async function bobGroup(h: GroupHarness, key = "ab".repeat(32)) {
  const group = { id: ulid(), name: "bob's", members: [h.bob.peerId, h.alice.peerId, h.carol.peerId], creatorPeerId: h.bob.peerId };
  await h.deliver(h.bob, { type: "group-invite", group, groupKey: key });
  return group;
}

describe("creating and inviting", () => {
  it("seals the key for a verified member and holds it for one whose key is unknown until it is verified", async () => {
    const h = harness();
    const group = await aliceGroup(h);
    const key = h.groups.getGroupKey(group.id)!;
    expect(group.members).toEqual([h.alice.peerId, h.bob.peerId, h.carol.peerId]);
    expect(await storedGroupKey(group.id)).toBe(key);

    const toBob = invitesTo(h, h.bob.peerId)[0]!;
    expect(toBob.groupKey).toBeUndefined();
    expect(await h.openAsBob(toBob.encryptedGroupKey!)).toBe(key);
    expect(invitesTo(h, h.carol.peerId)).toEqual([]);

    // Carol comes online before her key exchange is verified: the group now, the key only sealed, later.
    h.openLinkTo(h.carol);
    await vi.waitFor(() => expect(invitesTo(h, h.carol.peerId)).toHaveLength(1));
    expect(invitesTo(h, h.carol.peerId)[0]!).not.toHaveProperty("groupKey");
    expect(invitesTo(h, h.carol.peerId)[0]!).not.toHaveProperty("encryptedGroupKey");
    await h.learnKeyOf(h.carol);
    await vi.waitFor(() => expect(invitesTo(h, h.carol.peerId)).toHaveLength(2));
    expect(invitesTo(h, h.carol.peerId)[1]!.encryptedGroupKey).toMatch(/^[0-9a-f]+$/);
    expect(invitesTo(h, h.carol.peerId)[1]!).not.toHaveProperty("groupKey");
    expect(group.creatorPeerId).toBe(h.alice.peerId);
  });

  it("hands the key in plain to a bot whose key is not known, and says so", async () => {
    const h = harness();
    h.bots.add(h.bob.peerId);
    const group = await h.group.createGroup("bots", [h.bob.peerId]);
    expect(invitesTo(h, h.bob.peerId)[0]!.groupKey).toBe(h.groups.getGroupKey(group.id));
    expect(h.logs).toContain(`sending group key for ${peer8(group.id)} to ${peer8(h.bob.peerId)} in plaintext (no X25519 key)`);
  });

  it("fails without an identity", async () => {
    const h = harness();
    h.group.detach();
    await expect(h.group.createGroup("x", [h.bob.peerId])).rejects.toThrow("no identity");
  });
});

describe("receiving invites", () => {
  it("adds the group once and takes a sealed key from a member", async () => {
    const h = harness();
    await h.learnKeyOf(h.bob);
    const key = await invoke<string>("generate_group_key");
    const encryptedGroupKey = await h.sealForAlice(h.bob, key);
    const group = { id: ulid(), name: "team", members: [h.bob.peerId, h.alice.peerId], creatorPeerId: h.bob.peerId };
    await h.deliver(h.bob, { type: "group-invite", group, encryptedGroupKey });
    await h.deliver(h.bob, { type: "group-invite", group: { ...group, name: "renamed", members: [...group.members, h.carol.peerId] } });

    expect(h.groups.getGroup(group.id)).toMatchObject({ name: "team", creatorPeerId: h.bob.peerId });
    expect(h.groups.getGroupKey(group.id)).toBe(key);
    const restarted = new GroupStore();
    await restarted.loadGroups();
    expect(restarted.getGroup(group.id)).toMatchObject({ name: "team", creatorPeerId: h.bob.peerId });
    expect(restarted.getGroup(group.id)!.members.sort()).toEqual([...group.members].sort());
    expect(restarted.getGroupKey(group.id)).toBe(key);
  });

  // Each case: who sends the invite, the members it lists, the key text it hands, and what Alice logs.
  it.each([
    { name: "a key from a peer not in the member list", members: "others", key: "ab".repeat(32), log: "rejected group key from", rejected: 0 },
    { name: "a sealed key that opens to no key", members: "all", key: "not a key", log: "rejected invalid group key format from", rejected: 1 },
    { name: "a sealed key that does not open", members: "all", key: null, log: "failed to decrypt group key", rejected: 0 },
  ])("keeps the group but refuses $name", async ({ members, key, log, rejected }) => {
    const h = harness();
    await h.learnKeyOf(h.bob);
    const rejectedBefore = metrics.get("webrtc.rejected");
    const listed = members === "all" ? [h.bob.peerId, h.alice.peerId] : [h.alice.peerId, h.carol.peerId];
    const group = { id: ulid(), name: "team", members: listed };
    const encryptedGroupKey = key === null ? "00".repeat(60) : await h.sealForAlice(h.bob, key);
    await h.deliver(h.bob, { type: "group-invite", group, encryptedGroupKey });
    expect(h.groups.isGroup(group.id)).toBe(true);
    expect(h.groups.getGroupKey(group.id)).toBeUndefined();
    expect(h.logs.some((line) => line.startsWith(log))).toBe(true);
    expect(metrics.get("webrtc.rejected") - rejectedBefore).toBe(rejected);
  });

  it("drops the members its creator's invite no longer lists, a removal missed while away; adds none, hears no one else", async () => {
    const h = harness();
    const group = await bobGroup(h);
    const dave = "d4".repeat(32);
    await h.deliver(h.carol, { type: "group-invite", group: { ...group, members: [h.carol.peerId, h.alice.peerId] } });
    await h.deliver(h.bob, { type: "group-invite", group: { ...group, members: [h.bob.peerId, h.alice.peerId, dave] } });
    expect(h.groups.getGroup(group.id)!.members).toEqual([h.bob.peerId, h.alice.peerId]);
    await h.settled();
    const [stored] = await invoke<{ members: string[] }[]>("db_get_groups");
    expect(stored!.members.sort()).toEqual([h.bob.peerId, h.alice.peerId].sort());
  });

  it("refuses an invite whose group id is not a group id, such as a peer's", async () => {
    const h = harness();
    const rejectedBefore = metrics.get("webrtc.rejected");
    for (const id of [h.carol.peerId, "g1", ulid().toLowerCase()]) {
      await h.deliver(h.bob, { type: "group-invite", group: { id, name: "taken over", members: [h.bob.peerId, h.alice.peerId] } });
      expect(h.groups.isGroup(id)).toBe(false);
    }
    expect(metrics.get("webrtc.rejected") - rejectedBefore).toBe(3);
    expect(await invoke<unknown[]>("db_get_groups")).toEqual([]);
  });
});

describe("group messages", () => {
  it("go sealed to every open member and are marked sent; with nobody reached they stay queued", async () => {
    const h = harness();
    const group = await aliceGroup(h);
    await h.group.sendGroupMessage(group.id, "hello all");
    const chat = (h.sentTo(h.bob.peerId, "chat") as { message: { id: string; body: string; encrypted: boolean } }[])[0]!;
    expect(chat.message.encrypted).toBe(true);
    const key = h.groups.getGroupKey(group.id)!;
    expect(await invoke("decrypt_group_message", { keyHex: key, ciphertextHex: chat.message.body })).toBe("hello all");
    expect(h.sentTo(h.carol.peerId, "chat")).toEqual([]);
    expect(h.store.getStatus(h.store.getMessage(chat.message.id)!, h.alice.peerId)).toBe("sent");

    h.open.clear();
    await h.group.sendGroupMessage(group.id, "anyone?");
    const last = h.store.getGroupConversation(group.id).at(-1)!;
    expect(h.store.getStatus(last, h.alice.peerId)).toBe("queued");
    expect((await h.group.decryptGroupMessages(group.id, [last]))[0]!.body).toBe("anyone?");
  });

  it("are taken from members only, counted unread under the group and notified opened with its key", async () => {
    const h = harness();
    const key = await invoke<string>("generate_group_key");
    const group = await bobGroup(h, key);
    const body = await invoke<string>("encrypt_group_message", { keyHex: key, plaintext: "hi group" });
    const id = ulid();
    await h.deliver(h.bob, { type: "chat", message: { ...chatFrom(h.bob, h.alice, id, body, { encrypted: true }), recipientPeerId: group.id } });
    expect(h.store.getGroupConversation(group.id).map((message) => message.id)).toEqual([id]);
    expect(h.store.unreadCounts().get(group.id)).toBe(1);
    expect(h.notifications).toEqual([["Bob", "hi group"]]);

    // A removed member, and a group that does not exist here, are refused.
    await h.groups.removeMember(group.id, h.bob.peerId);
    const refusedBefore = metrics.get("webrtc.rejected");
    for (const recipient of [group.id, ulid()]) {
      await h.deliver(h.bob, { type: "chat", message: { ...chatFrom(h.bob, h.alice, ulid(), "sneaky"), recipientPeerId: recipient } });
    }
    expect(metrics.get("webrtc.rejected") - refusedBefore).toBe(2);
    expect(h.store.getGroupConversation(group.id)).toHaveLength(1);
  });

  it("send edits, deletions and reactions to the members and read receipts to each sender", async () => {
    const h = harness();
    const group = await aliceGroup(h);
    await h.group.sendGroupMessage(group.id, "first");
    const own = h.store.getGroupConversation(group.id)[0]!;
    await h.group.sendGroupEditMessage(group.id, own.id, "first, edited");
    h.group.sendGroupReaction(group.id, own.id, "🎉");
    h.group.sendGroupDeleteMessage(group.id, own.id);
    expect(h.sentTo(h.bob.peerId).map((message) => message.type)).toEqual(
      expect.arrayContaining(["message-edit", "message-reaction", "message-deleted"]),
    );
    const edit = h.sentTo(h.bob.peerId, "message-edit")[0] as unknown as { newBody: string; encrypted: boolean };
    expect(edit.encrypted).toBe(true);
    expect(await invoke("decrypt_group_message", { keyHex: h.groups.getGroupKey(group.id), ciphertextHex: edit.newBody })).toBe("first, edited");
    await expect(h.group.sendGroupMessage(group.id, "x".repeat(5001))).rejects.toThrow("too long");

    const id = ulid();
    await h.deliver(h.bob, { type: "chat", message: { ...chatFrom(h.bob, h.alice, id, "plain"), recipientPeerId: group.id } });
    h.group.sendGroupReadReceipts(group.id);
    expect(h.sentTo(h.bob.peerId, "message-read")).toEqual([{ type: "message-read", messageIds: [id], v: 1 }]);
  });
});

describe("group receipts", () => {
  it("raise the local user's group messages only for current members, never another conversation's", async () => {
    const h = harness();
    const group = await aliceGroup(h);
    const withCarol = await h.group.createGroup("without bob", [h.carol.peerId]);
    await h.group.sendGroupMessage(group.id, "to all");
    await h.group.sendGroupMessage(withCarol.id, "to carol only");
    const toAll = h.store.getGroupConversation(group.id)[0]!;
    const carolOnly = h.store.getGroupConversation(withCarol.id)[0]!;
    const direct = chatFrom(h.alice, h.carol, ulid(), "a word to carol");
    h.store.addMessage(direct);
    const status = (id: string) => h.store.getStatus(h.store.getMessage(id)!, h.alice.peerId);

    await h.deliver(h.carol, { type: "message-delivered", messageIds: [toAll.id] });
    expect(status(toAll.id)).toBe("delivered");
    // Bob was never sent these: a direct message to Carol, a group he is not in.
    await h.deliver(h.bob, { type: "message-read", messageIds: [direct.id, carolOnly.id] });
    expect([status(direct.id), status(carolOnly.id)]).toEqual(["queued", "queued"]);
    // Once removed, Carol's word no longer counts.
    await h.group.removeGroupMember(group.id, h.carol.peerId);
    await h.deliver(h.carol, { type: "message-read", messageIds: [toAll.id] });
    expect(status(toAll.id)).toBe("delivered");
    await h.deliver(h.bob, { type: "message-read", messageIds: [toAll.id] });
    expect(status(toAll.id)).toBe("read");
    await h.settled();
    expect((await storedRow(toAll.id))?.deliveryStatus).toBe(3);
  });
});

describe("removal and leaving", () => {
  it("rotates the key on removal and hands the new one, sealed, to the members that remain", async () => {
    const h = harness();
    const group = await aliceGroup(h);
    h.open.add(h.carol.peerId);
    const oldKey = h.groups.getGroupKey(group.id)!;
    await h.group.removeGroupMember(group.id, h.carol.peerId);

    const newKey = h.groups.getGroupKey(group.id)!;
    expect(newKey).not.toBe(oldKey);
    expect(await storedGroupKey(group.id)).toBe(newKey);
    expect(h.groups.getGroup(group.id)!.members).toEqual([h.alice.peerId, h.bob.peerId]);
    expect(h.sentTo(h.bob.peerId, "group-member-removed")).toEqual([
      { type: "group-member-removed", groupId: group.id, removedPeerId: h.carol.peerId, v: 1 },
    ]);
    expect(await h.openAsBob(invitesTo(h, h.bob.peerId).at(-1)!.encryptedGroupKey!)).toBe(newKey);
    expect(h.sentTo(h.carol.peerId)).toEqual([]);
    expect(h.logs).toContain(`rotated group key after removing ${peer8(h.carol.peerId)}`);
  });

  it("lets only the creator remove, here and from peers; a group without creator hears its members", async () => {
    const h = harness();
    const group = await bobGroup(h);
    const key = h.groups.getGroupKey(group.id);
    await h.group.removeGroupMember(group.id, h.carol.peerId);
    expect(h.groups.getGroup(group.id)!.members).toContain(h.carol.peerId);
    expect(h.groups.getGroupKey(group.id)).toBe(key);

    const rejectedBefore = metrics.get("webrtc.rejected");
    await h.deliver(h.carol, { type: "group-member-removed", groupId: group.id, removedPeerId: h.bob.peerId });
    expect(metrics.get("webrtc.rejected") - rejectedBefore).toBe(1);
    expect(h.logs).toContain(`rejected group-member-removed from ${peer8(h.carol.peerId)} — not the group creator`);
    await h.deliver(h.bob, { type: "group-member-removed", groupId: group.id, removedPeerId: h.carol.peerId });
    expect(h.groups.getGroup(group.id)!.members).toEqual([h.bob.peerId, h.alice.peerId]);
    // The receiver does not rotate: the remover hands out the new key.
    expect(h.groups.getGroupKey(group.id)).toBe(key);

    const open = { id: ulid(), name: "no creator", members: [h.bob.peerId, h.alice.peerId, h.carol.peerId] };
    await h.deliver(h.bob, { type: "group-invite", group: open });
    await h.deliver(h.carol, { type: "group-member-removed", groupId: open.id, removedPeerId: h.bob.peerId });
    expect(h.groups.getGroup(open.id)!.members).toEqual([h.alice.peerId, h.carol.peerId]);
  });

  it("leaving tells the members and forgets the group and its key but keeps its messages; a member's leave removes only them", async () => {
    const h = harness();
    const group = await aliceGroup(h);
    await h.group.sendGroupMessage(group.id, "bye soon");
    await h.deliver(h.bob, { type: "group-leave", groupId: group.id });
    expect(h.groups.getGroup(group.id)!.members).toEqual([h.alice.peerId, h.carol.peerId]);

    h.open.add(h.carol.peerId);
    await h.group.leaveGroup(group.id);
    expect(h.sentTo(h.carol.peerId, "group-leave")).toEqual([{ type: "group-leave", groupId: group.id, v: 1 }]);
    expect(h.groups.isGroup(group.id)).toBe(false);
    expect(await invoke<unknown[]>("db_get_groups")).toEqual([]);
    expect(await storedGroupKey(group.id)).toBeUndefined();
    await h.settled();
    const rows = await invoke<{ recipientPeerId: string }[]>("db_get_all_messages");
    expect(rows.filter((row) => row.recipientPeerId === group.id)).toHaveLength(1);
  });
});

describe("loading", () => {
  it("reads groups with their creators and seals a key an older version stored in plain", async () => {
    const h = harness();
    const key = "cd".repeat(32);
    await invoke("db_create_group", { id: "g1", name: "old", members: [h.alice.peerId], creatorPeerId: "" });
    await invoke("db_save_group_key", { groupId: "g1", symmetricKey: key });

    const loaded = new GroupStore();
    await loaded.loadGroups();
    expect(loaded.getGroup("g1")).toMatchObject({ name: "old", members: [h.alice.peerId] });
    expect(loaded.getGroup("g1")).not.toHaveProperty("creatorPeerId");
    expect(loaded.getGroupKey("g1")).toBe(key);
    const [row] = await invoke<{ symmetricKey: string }[]>("db_get_all_group_keys");
    expect(row!.symmetricKey).not.toBe(key);
    expect(await storedGroupKey("g1")).toBe(key);
  });
});
