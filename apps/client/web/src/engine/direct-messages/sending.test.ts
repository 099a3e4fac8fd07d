import { describe, expect, it, vi } from "vitest";
import { metrics } from "../../diagnostics/metrics";
import { isValidChatMessage } from "../../network/protocol";
import type { ChatMessage } from "../../network/protocol/chat-message";
import { MessageTooLongError } from "./direct-messages-api";
import { chatFrom, storedRow, useDirectMessages, type Harness } from "./test-harness";

const harness = useDirectMessages();

/** What the local view shows of the conversation with Bob. */
async function shownTexts(h: Harness): Promise<string[]> {
  const shown = await h.store.decryptConversation(h.alice.peerId, h.bob.peerId, (peerId) => h.keys.getPeerX25519Key(peerId));
  return shown.map((message) => message.body);
}

function onlyMessage(h: Harness): ChatMessage {
  const conversation = h.store.getConversation(h.alice.peerId, h.bob.peerId);
  expect(conversation).toHaveLength(1);
  return conversation[0]!;
}

describe("sending a text", () => {
  // Each case: what Alice knows of Bob, whether his link is open, and how the text leaves (null: it stays here).
  const cases = [
    { name: "to a verified key goes out sealed", key: true, bot: false, open: true, travels: "sealed", status: "sent", log: null },
    {
      name: "to a peer without a verified key is held, never sent in the clear",
      key: false,
      bot: false,
      open: true,
      travels: null,
      status: "queued",
      log: "no verified key for",
    },
    { name: "to a bot without a key goes out plain", key: false, bot: true, open: true, travels: "plain", status: "sent", log: null },
    { name: "to a bot with a verified key goes out sealed", key: true, bot: true, open: true, travels: "sealed", status: "sent", log: null },
    {
      name: "with no open link waits for the next flush",
      key: true,
      bot: false,
      open: false,
      travels: null,
      status: "queued",
      log: "cannot send message to",
    },
  ] as const;

  it.each(cases)("$name", async ({ key, bot, open, travels, status, log }) => {
    const h = harness();
    if (key) await h.learnKeyOf(h.bob);
    if (bot) h.bots.add(h.bob.peerId);
    if (!open) h.open.delete(h.bob.peerId);
    const sentBefore = metrics.get("messages.sent");

    await h.feature.sendChatMessage(h.bob.peerId, "hello bob", "01J0000000000000000000REPL");

    const stored = onlyMessage(h);
    expect(h.store.getStatus(stored, h.alice.peerId)).toBe(status);
    expect(metrics.get("messages.sent") - sentBefore).toBe(1);
    const chats = h.sentTo(h.bob.peerId, "chat");
    if (travels === null) {
      expect(chats).toEqual([]);
    } else {
      const message = chats[0]!.message as ChatMessage;
      expect(message).toMatchObject({ id: stored.id, senderName: "Alice", replyTo: "01J0000000000000000000REPL" });
      expect(message.encrypted).toBe(travels === "sealed");
      expect(travels === "sealed" ? await h.openAsBob(message.body) : message.body).toBe("hello bob");
    }
    if (log) expect(h.logs.some((line) => line.startsWith(`${log} ${h.bob.peerId.slice(0, 8)}...`))).toBe(true);
    expect(await shownTexts(h)).toEqual(["hello bob"]);
  });

  it("marks a note to self sent at once when none of our other devices is online", async () => {
    const h = harness();
    await h.feature.sendChatMessage(h.alice.peerId, "remember the milk");
    const [note] = h.store.getConversation(h.alice.peerId, h.alice.peerId);
    expect(note!.encrypted).toBe(true);
    expect(h.store.getStatus(note!, h.alice.peerId)).toBe("sent");
  });

  it("carries the name in use when it is sent, also after a rename while running", async () => {
    const h = harness();
    await h.learnKeyOf(h.bob);
    await h.feature.sendChatMessage(h.bob.peerId, "before");
    h.self.name = "Alicia";
    await h.feature.sendChatMessage(h.bob.peerId, "after");
    const sent = h.sentTo(h.bob.peerId, "chat").map((entry) => (entry.message as ChatMessage).senderName);
    expect(sent).toEqual(["Alice", "Alicia"]);
    const stored = h.store.getConversation(h.alice.peerId, h.bob.peerId).map((message) => message.senderName);
    expect(stored).toEqual(["Alice", "Alicia"]);
  });

  it("takes 5000 characters with emoji, sealed within what a receiver admits, and refuses 5001", async () => {
    const h = harness();
    await h.learnKeyOf(h.bob);
    // Three UTF-8 bytes per unit is the worst case for the ciphertext's length.
    const longest = "€".repeat(4998) + "😀";
    expect(longest).toHaveLength(5000);
    await h.feature.sendChatMessage(h.bob.peerId, longest);
    const [chat] = h.sentTo(h.bob.peerId, "chat");
    expect(isValidChatMessage(chat!.message)).toBe(true);
    expect(await h.openAsBob((chat!.message as ChatMessage).body)).toBe(longest);

    const tooLong = h.feature.sendChatMessage(h.bob.peerId, `${longest}!`);
    await expect(tooLong).rejects.toThrow(MessageTooLongError);
    await expect(tooLong).rejects.toThrow("Message body is too long (5001 characters, max 5000)");
    const [sent] = h.store.getConversation(h.alice.peerId, h.bob.peerId);
    await expect(h.feature.sendEditMessage(h.bob.peerId, sent!.id, `${longest}!`)).rejects.toThrow(MessageTooLongError);
    expect(h.store.getConversation(h.alice.peerId, h.bob.peerId)).toHaveLength(1);
    expect(h.sentTo(h.bob.peerId)).toHaveLength(1);
  });
});

describe("editing an own message", () => {
  const cases = [
    { name: "to a verified key goes out sealed", key: true, bot: false, open: true, travels: "sealed" },
    { name: "to a peer without a verified key stays here", key: false, bot: false, open: true, travels: null },
    { name: "to a bot without a key goes out plain", key: false, bot: true, open: true, travels: "plain" },
    { name: "while the link is closed stays here", key: true, bot: false, open: false, travels: null },
  ] as const;

  it.each(cases)("$name", async ({ key, bot, open, travels }) => {
    const h = harness();
    if (key) await h.learnKeyOf(h.bob);
    if (bot) h.bots.add(h.bob.peerId);
    await h.feature.sendChatMessage(h.bob.peerId, "first");
    if (!open) h.open.delete(h.bob.peerId);
    const { id } = onlyMessage(h);

    await h.feature.sendEditMessage(h.bob.peerId, id, "second");

    expect(onlyMessage(h).edited).toBe(true);
    expect(await shownTexts(h)).toEqual(["second"]);
    const edits = h.sentTo(h.bob.peerId, "message-edit");
    if (travels === null) {
      expect(edits).toEqual([]);
    } else {
      expect(edits).toEqual([expect.objectContaining({ messageId: id, encrypted: travels === "sealed" })]);
      const newBody = edits[0]!.newBody as string;
      expect(travels === "sealed" ? await h.openAsBob(newBody) : newBody).toBe("second");
    }
  });

  it("leaves someone else's message alone", async () => {
    const h = harness();
    await h.deliver(h.bob, { type: "chat", message: chatFrom(h.bob, h.alice, "01J00000000000000000000BOB", "bob's words") });
    await h.feature.sendEditMessage(h.bob.peerId, "01J00000000000000000000BOB", "alice's words");
    expect(h.store.getMessage("01J00000000000000000000BOB")).toMatchObject({ body: "bob's words" });
    expect(h.sentTo(h.bob.peerId, "message-edit")).toEqual([]);
  });
});

describe("other own actions", () => {
  it("toggles a reaction, telling the peer each time", async () => {
    const h = harness();
    const id = "01J00000000000000000000BOB";
    h.feature.sendReaction(h.bob.peerId, id, "👍");
    expect(h.store.reactionsOf(id)).toEqual(new Map([["👍", [h.alice.peerId]]]));
    h.feature.sendReaction(h.bob.peerId, id, "👍");
    expect(h.store.reactionsOf(id)).toBeUndefined();
    expect(h.sentTo(h.bob.peerId, "message-reaction").map((m) => m.action)).toEqual(["add", "remove"]);
  });

  it("deletes here and tells the peer, and the id stays gone after a restart", async () => {
    const h = harness();
    await h.learnKeyOf(h.bob);
    await h.feature.sendChatMessage(h.bob.peerId, "oops");
    const { id } = onlyMessage(h);
    h.feature.sendDeleteMessage(h.bob.peerId, id);
    expect(h.store.getMessage(id)).toBeUndefined();
    expect(h.sentTo(h.bob.peerId, "message-deleted")).toEqual([{ type: "message-deleted", messageIds: [id], v: 1 }]);
    await h.settled();
    expect(await storedRow(id)).toBeUndefined();
  });

  it("retries a failed message without storing it again", async () => {
    const h = harness();
    await h.learnKeyOf(h.bob);
    h.open.delete(h.bob.peerId);
    await h.feature.sendChatMessage(h.bob.peerId, "try again");
    const message = onlyMessage(h);
    h.store.markFailed(message.id);
    await h.settled();
    const stores = () => h.host.calls.filter((call) => call.command === "db_add_message").length;
    const storesBefore = stores();

    h.open.add(h.bob.peerId);
    h.feature.retryMessage(h.bob.peerId, message.id);
    await vi.waitFor(() => expect(h.store.getStatus(message, h.alice.peerId)).toBe("sent"));
    expect(h.sentTo(h.bob.peerId, "chat").map((chat) => (chat.message as ChatMessage).id)).toEqual([message.id]);
    expect(stores()).toBe(storesBefore);
  });

  it("sends the typing state only over an open link", () => {
    const h = harness();
    h.feature.sendTypingIndicator(h.bob.peerId, true);
    h.open.delete(h.bob.peerId);
    h.feature.sendTypingIndicator(h.bob.peerId, false);
    expect(h.sentTo(h.bob.peerId)).toEqual([{ type: "typing", isTyping: true, v: 1 }]);
  });
});
