import { afterEach, describe, expect, it, vi } from "vitest";
import { useRealHostPerTest } from "../../bridge/test-host";
import { MessageStore } from "./message-store";
import { ALICE, BOB, CAROL, GROUP, chatMessage } from "./test-fixtures";

useRealHostPerTest();
const stores: MessageStore[] = [];
function newStore(isGroup: (id: string) => boolean = (id) => id === GROUP): MessageStore {
  const store = new MessageStore(isGroup);
  stores.push(store);
  return store;
}
afterEach(async () => {
  for (const store of stores.splice(0)) await store.settled();
});

describe("MessageStore queries", () => {
  it("keeps the cache and every conversation sorted whatever the arrival order", () => {
    const store = newStore();
    for (const id of ["05", "01", "09", "03", "07", "02"]) store.addMessage(chatMessage(id, Number(id) % 2 ? ALICE : BOB, Number(id) % 2 ? BOB : ALICE));
    store.addMessage(chatMessage("04", ALICE, CAROL));
    expect(store.getConversation(ALICE, BOB).map((m) => m.id)).toEqual(["01", "02", "03", "05", "07", "09"]);
    expect(store.getConversation(CAROL, ALICE).map((m) => m.id)).toEqual(["04"]);
  });

  it("returns the very same snapshot until the messages change", () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    const first = store.getConversation(ALICE, BOB);
    expect(store.getConversation(BOB, ALICE)).toBe(first);
    store.incrementUnread(BOB); // not a message change
    store.addReaction("01", "👍", BOB);
    expect(store.getConversation(ALICE, BOB)).toBe(first);
    store.markSent("01");
    const second = store.getConversation(ALICE, BOB);
    expect(second).not.toBe(first);
    expect(second).toEqual(first);
    store.addMessage(chatMessage("02", BOB, ALICE));
    expect(store.getConversation(ALICE, BOB)).toHaveLength(2);
    expect(first).toHaveLength(1);
  });

  it.each([
    ["someone else's message", chatMessage("01", BOB, ALICE), [], undefined],
    ["a new own message", chatMessage("01", ALICE, BOB), [], "queued"],
    ["a note to self", chatMessage("01", ALICE, ALICE), [], undefined],
    ["a note to self once sent", chatMessage("01", ALICE, ALICE), ["sent"], "sent"],
    ["a sent message", chatMessage("01", ALICE, BOB), ["sent"], "sent"],
    ["a delivered message", chatMessage("01", ALICE, BOB), ["delivered"], "delivered"],
    ["a read message", chatMessage("01", ALICE, BOB), ["sent", "read"], "read"],
    ["failed wins over read", chatMessage("01", ALICE, BOB), ["read", "failed"], "failed"],
  ])("status of %s", (_label, message, marks, expected) => {
    const store = newStore();
    store.addMessage(message);
    for (const mark of marks) {
      if (mark === "sent") store.markSent("01");
      if (mark === "delivered") store.markDelivered(["01"]);
      if (mark === "read") store.markRead(["01"]);
      if (mark === "failed") store.markFailed("01");
    }
    expect(store.getStatus(message, ALICE)).toBe(expected);
  });

  it("answers the flows' questions about one conversation", () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.addMessage(chatMessage("02", BOB, ALICE));
    store.addMessage(chatMessage("03", ALICE, BOB));
    store.addMessage(chatMessage("04", BOB, ALICE, { messageType: "file-offer", body: "{}" }));
    store.addMessage(chatMessage("05", ALICE, BOB));
    store.addMessage(chatMessage("06", BOB, ALICE));
    store.markSent("01");
    store.markFailed("05");
    expect(store.queuedMessagesFor(ALICE, BOB).map((m) => m.id)).toEqual(["03"]);
    expect(store.receivedIdsFrom(BOB, ALICE)).toEqual(["02", "06"]);
  });

  it("lists groups by sender and conversation peers without the groups", () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, GROUP));
    store.addMessage(chatMessage("02", BOB, GROUP));
    store.addMessage(chatMessage("03", CAROL, GROUP));
    store.addMessage(chatMessage("04", BOB, GROUP, { messageType: "file-offer" }));
    store.addMessage(chatMessage("05", BOB, GROUP));
    store.addMessage(chatMessage("06", ALICE, BOB));
    store.addMessage(chatMessage("07", ALICE, ALICE));
    expect(store.getGroupConversation(GROUP).map((m) => m.id)).toEqual(["01", "02", "03", "04", "05"]);
    expect(store.groupIdsBySender(GROUP, ALICE)).toEqual(new Map([[BOB, ["02", "05"]], [CAROL, ["03"]]]));
    expect(store.conversationPeers(ALICE).sort()).toEqual([ALICE, BOB]);
  });

  it("collects known and missing ids across the direct conversation and groups, each once", () => {
    const store = newStore();
    store.addMessage(chatMessage("01", ALICE, BOB));
    store.addMessage(chatMessage("02", BOB, GROUP));
    store.addMessage(chatMessage("03", BOB, ALICE));
    store.addMessage(chatMessage("04", ALICE, GROUP));
    store.addMessage(chatMessage("05", CAROL, ALICE));
    expect(store.syncKnownIds(ALICE, BOB, [GROUP, GROUP])).toEqual(["01", "03", "02", "04"]);
    expect(store.syncMissingMessages(ALICE, BOB, ["03", "04"], [GROUP]).map((m) => m.id)).toEqual(["01", "02"]);
    expect(store.syncKnownIds(ALICE, BOB, [])).toEqual(["01", "03"]);
  });

  it("counts unread per conversation, replacing the map on every change", () => {
    const store = newStore();
    const notified = vi.fn();
    store.unreadChanged.subscribe(notified);
    const empty = store.unreadCounts();
    store.incrementUnread(BOB);
    store.incrementUnread(BOB);
    store.incrementUnread(GROUP);
    const counts = store.unreadCounts();
    expect(counts).not.toBe(empty);
    expect([...counts]).toEqual([[BOB, 2], [GROUP, 1]]);
    store.clearUnread(BOB);
    store.clearUnread(CAROL);
    expect([...store.unreadCounts()]).toEqual([[GROUP, 1]]);
    expect(notified).toHaveBeenCalledTimes(4);
  });

  it("learns display names, falls back to the newest named message, then to a label", () => {
    const store = newStore();
    store.addMessage(chatMessage("01", BOB, ALICE, { senderName: "Bobby" }));
    store.addMessage(chatMessage("02", BOB, ALICE, { senderName: "Robert" }));
    store.addMessage(chatMessage("03", BOB, ALICE, { senderName: "" }));
    expect(store.displayNameOf(BOB)).toBe("Robert");
    store.rememberDisplayName(BOB, "");
    expect(store.displayNameOf(BOB)).toBe("Robert");
    store.rememberDisplayName(BOB, "Bob");
    expect(store.labelOf(BOB)).toBe("Bob");
    expect(store.displayNameOf(CAROL)).toBeUndefined();
    expect(store.labelOf(CAROL)).toBe("Unknown (cccccc)");
  });

  it("remembers positive disappearing durations and forgets on zero or less", () => {
    const store = newStore();
    store.recordDisappearingDuration(BOB, 60_000);
    expect(store.disappearingDurationOf(BOB)).toBe(60_000);
    store.recordDisappearingDuration(BOB, 0);
    expect(store.disappearingDurationOf(BOB)).toBeUndefined();
    store.recordDisappearingDuration(BOB, -5);
    expect(store.disappearingDurationOf(BOB)).toBeUndefined();
  });
});
