import { describe, expect, it } from "vitest";
import { invoke } from "../../bridge/invoke";
import { metrics } from "../../diagnostics/metrics";
import { ulid } from "../../lib/ulid";
import type { KnownKeyRow } from "../contacts/key-trust";
import { chatFrom, useDirectMessages, type Harness, type Person } from "./test-harness";

// The dispatcher's repeat filter lives for the whole file, so every edit, deletion and reaction uses fresh ids.
const harness = useDirectMessages();

const peer8 = (person: Person) => `${person.peerId.slice(0, 8)}...`;

async function receiveText(h: Harness, body = "hello"): Promise<string> {
  const id = ulid();
  await h.deliver(h.bob, { type: "chat", message: chatFrom(h.bob, h.alice, id, body) });
  return id;
}

describe("receiving a chat", () => {
  it("keeps it once, acknowledges once, counts it unread and notifies with the opened text", async () => {
    const h = harness();
    await h.learnKeyOf(h.bob);
    const duplicatesBefore = metrics.get("messages.duplicate");
    const id = ulid();
    const chat = chatFrom(h.bob, h.alice, id, await h.sealForAlice(h.bob, "hi alice"), { encrypted: true, senderName: "Bob\u202e" });

    await h.deliver(h.bob, { type: "chat", message: chat });
    await h.deliver(h.bob, { type: "chat", message: chat });

    expect(h.store.getConversation(h.alice.peerId, h.bob.peerId).map((message) => message.id)).toEqual([id]);
    expect(metrics.get("messages.duplicate") - duplicatesBefore).toBe(1);
    expect(h.sentTo(h.bob.peerId, "message-delivered")).toEqual([{ type: "message-delivered", messageIds: [id], v: 1 }]);
    expect(h.store.unreadCounts().get(h.bob.peerId)).toBe(1);
    expect(h.notifications).toEqual([["Bob", "hi alice"]]);
    // Opened once for the notification, the text is there for the view without a second decryption.
    expect(h.store.cachedPlaintext(h.store.getMessage(id)!)).toBe("hi alice");
    await h.settled();
    expect((await invoke<KnownKeyRow>("db_get_known_key", { peerId: h.bob.peerId })).displayName).toBe("Bob");
  });

  // Each case: the body Bob sends, whether Alice knows his key, and the notification's text.
  it.each([
    { name: "a plain text shows as it came", encrypted: false, key: false, body: "in the clear", text: "in the clear" },
    { name: "a sealed text without a known key", encrypted: true, key: false, body: "sealed", text: "New encrypted message" },
    { name: "a sealed text that does not open", encrypted: true, key: true, body: "00".repeat(40), text: "New encrypted message" },
  ])("notifies $name", async ({ encrypted, key, body, text }) => {
    const h = harness();
    if (key) await h.learnKeyOf(h.bob);
    const sealed = body === "sealed" ? await h.sealForAlice(h.bob, "secret") : body;
    const id = ulid();
    await h.deliver(h.bob, { type: "chat", message: chatFrom(h.bob, h.alice, id, sealed, { encrypted }) });
    expect(h.store.getMessage(id)).toMatchObject({ body: sealed, encrypted });
    expect(h.notifications).toEqual([["Bob", text]]);
    expect(h.logs.some((line) => line.startsWith("failed to decrypt for notification"))).toBe(key);
  });

  it.each([
    { name: "written in someone else's name", from: "carol", to: "alice" },
    { name: "addressed to someone else", from: "bob", to: "carol" },
  ] as const)("refuses a chat $name", async ({ from, to }) => {
    const h = harness();
    const rejectedBefore = metrics.get("webrtc.rejected");
    const id = ulid();
    const people = { alice: h.alice, bob: h.bob, carol: h.carol };
    await h.deliver(h.bob, { type: "chat", message: chatFrom(people[from], people[to], id, "forged") });
    expect(h.store.getMessage(id)).toBeUndefined();
    expect(metrics.get("webrtc.rejected") - rejectedBefore).toBe(1);
    expect(h.logs).toContain(`rejected invalid chat message from ${peer8(h.bob)}`);
    expect(h.sentTo(h.bob.peerId)).toEqual([]);
    expect(h.notifications).toEqual([]);
  });

  it("ignores a chat deleted here earlier, without a receipt or a notification", async () => {
    const h = harness();
    const id = await receiveText(h);
    h.store.deleteMessage(id);
    await h.deliver(h.bob, { type: "chat", message: chatFrom(h.bob, h.alice, id, "hello") });
    expect(h.store.getMessage(id)).toBeUndefined();
    expect(h.sentTo(h.bob.peerId, "message-delivered")).toHaveLength(1);
    expect(h.notifications).toHaveLength(1);
  });
});

describe("receipts", () => {
  // Alice wrote "toBob" and "toCarol"; "fromBob" is Bob's. Each case: who sends which receipt, and the statuses after.
  it.each([
    { from: "bob", type: "message-read", ids: ["toBob", "toCarol", "fromBob"], toBob: "read", toCarol: "sent" },
    { from: "carol", type: "message-delivered", ids: ["toBob"], toBob: "sent", toCarol: "sent" },
    { from: "carol", type: "message-read", ids: ["toCarol", "toBob"], toBob: "sent", toCarol: "read" },
  ] as const)("$type from $from raises only the own messages sent to $from", async ({ from, type, ids, toBob, toCarol }) => {
    const h = harness();
    for (const person of [h.bob, h.carol]) {
      await h.learnKeyOf(person);
      h.open.add(person.peerId);
    }
    await h.feature.sendChatMessage(h.bob.peerId, "to bob");
    await h.feature.sendChatMessage(h.carol.peerId, "to carol");
    const byName = {
      toBob: h.store.getConversation(h.alice.peerId, h.bob.peerId)[0]!,
      toCarol: h.store.getConversation(h.alice.peerId, h.carol.peerId)[0]!,
      fromBob: h.store.getMessage(await receiveText(h))!,
    };

    await h.deliver(from === "bob" ? h.bob : h.carol, { type, messageIds: ids.map((name) => byName[name].id) });

    const status = (name: keyof typeof byName) => h.store.getStatus(byName[name], h.alice.peerId);
    expect([status("toBob"), status("toCarol"), status("fromBob")]).toEqual([toBob, toCarol, undefined]);
  });

  it("reports reads in batches the receiver accepts, each message once, and only over an open link", async () => {
    const h = harness();
    const ids = Array.from({ length: 1001 }, () => ulid()).sort();
    for (const id of ids) h.store.addMessage(chatFrom(h.bob, h.alice, id, "x"));
    h.store.addMessage(chatFrom(h.bob, h.alice, ulid(), "{}", { messageType: "file-offer" }));
    const reads = () => h.sentTo(h.bob.peerId, "message-read").map((receipt) => receipt.messageIds);

    h.open.delete(h.bob.peerId);
    h.feature.sendReadReceipts(h.bob.peerId);
    expect(reads()).toEqual([]);

    h.open.add(h.bob.peerId);
    h.feature.sendReadReceipts(h.bob.peerId);
    expect(reads()).toEqual([ids.slice(0, 1000), ids.slice(1000)]);
    h.feature.sendReadReceipts(h.bob.peerId);
    expect(reads()).toHaveLength(2);

    const later = await receiveText(h);
    h.feature.sendReadReceipts(h.bob.peerId);
    expect(reads().at(-1)).toEqual([later]);
  });
});

describe("edits, deletions and reactions from a peer", () => {
  it("applies the author's edit and refuses one of another's message", async () => {
    const h = harness();
    const bobs = await receiveText(h, "bob wrote this");
    await h.feature.sendChatMessage(h.bob.peerId, "alice wrote this");
    const alices = h.store.getConversation(h.alice.peerId, h.bob.peerId).find((message) => message.id !== bobs)!.id;

    await h.deliver(h.bob, { type: "message-edit", messageId: bobs, newBody: "bob changed this", encrypted: false });
    await h.deliver(h.bob, { type: "message-edit", messageId: alices, newBody: "bob took over", encrypted: false });

    expect(h.store.getMessage(bobs)).toMatchObject({ body: "bob changed this", edited: true });
    expect(h.store.getMessage(alices)).toMatchObject({ body: "alice wrote this" });
    expect(h.logs).toContain(`rejected message-edit from ${peer8(h.bob)} — not the original sender`);
  });

  it("deletes only the author's own ids of a deletion", async () => {
    const h = harness();
    const bobs = await receiveText(h);
    await h.feature.sendChatMessage(h.bob.peerId, "mine");
    const alices = h.store.getConversation(h.alice.peerId, h.bob.peerId).find((message) => message.id !== bobs)!.id;

    await h.deliver(h.bob, { type: "message-deleted", messageIds: [alices, bobs, ulid()] });

    expect(h.store.getMessage(bobs)).toBeUndefined();
    expect(h.store.getMessage(alices)).toBeDefined();
    expect(h.logs).toContain(`rejected message-deleted from ${peer8(h.bob)} — not the original sender`);
  });

  it("records the peer's reactions, also to a message not held here, and removes them", async () => {
    const h = harness();
    const id = ulid();
    await h.deliver(h.bob, { type: "message-reaction", messageId: id, emoji: "🎉", action: "add" });
    expect(h.store.reactionsOf(id)).toEqual(new Map([["🎉", [h.bob.peerId]]]));
    await h.deliver(h.bob, { type: "message-reaction", messageId: id, emoji: "🎉", action: "remove" });
    expect(h.store.reactionsOf(id)).toBeUndefined();
  });
});

describe("typing and disappearing timers from a peer", () => {
  it("shows the peer typing until its link closes", async () => {
    const h = harness();
    let changes = 0;
    h.feature.changes.subscribe(() => (changes += 1));
    await h.deliver(h.bob, { type: "typing", isTyping: true });
    expect([...h.feature.typingPeerIds]).toEqual([h.bob.peerId]);
    h.features.closeSteps.run(h.links.channelTo(h.bob.peerId));
    expect(h.feature.typingPeerIds.size).toBe(0);
    expect(changes).toBe(2);
  });

  it.each([
    { duration: 60_000, recorded: 60_000, line: "peer {bob} set disappearing timer to 60000ms" },
    { duration: 0, recorded: undefined, line: "peer {bob} set disappearing timer to 0ms" },
    { duration: -1, recorded: 30_000, line: "rejected invalid set-disappearing-timer from {bob}" },
    { duration: "60000", recorded: 30_000, line: "rejected invalid set-disappearing-timer from {bob}" },
    { duration: null, recorded: 30_000, line: "rejected invalid set-disappearing-timer from {bob}" },
  ])("a duration of $duration", async ({ duration, recorded, line }) => {
    const h = harness();
    h.store.recordDisappearingDuration(h.bob.peerId, 30_000);
    const rejectedBefore = metrics.get("webrtc.rejected");
    await h.deliver(h.bob, { type: "set-disappearing-timer", duration });
    expect(h.store.disappearingDurationOf(h.bob.peerId)).toBe(recorded);
    expect(h.logs).toContain(line.replace("{bob}", peer8(h.bob)));
    expect(metrics.get("webrtc.rejected") - rejectedBefore).toBe(line.startsWith("rejected") ? 1 : 0);
  });
});
