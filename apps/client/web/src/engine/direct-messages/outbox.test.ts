import { describe, expect, it, vi } from "vitest";
import type { PeerChannel } from "../../network/peer-channel";
import type { ChatMessage } from "../../network/protocol/chat-message";
import { createChatMessage } from "../message-store";
import { storedRow, useDirectMessages, type Harness } from "./test-harness";

const harness = useDirectMessages();

const sentChats = (h: Harness) => h.sentTo(h.bob.peerId, "chat").map((chat) => chat.message as ChatMessage);

/** Sends the texts a few milliseconds apart: ids made within one millisecond need not sort in the order made. */
async function sendAll(h: Harness, texts: string[]): Promise<string[]> {
  for (const text of texts) {
    await h.feature.sendChatMessage(h.bob.peerId, text);
    await new Promise((done) => setTimeout(done, 2));
  }
  return h.store.getConversation(h.alice.peerId, h.bob.peerId).map((message) => message.id);
}

/** Texts sent while Bob, whose key Alice knows, was away; his link is open again afterwards. */
async function queuedWhileAway(h: Harness, texts: string[]): Promise<string[]> {
  await h.learnKeyOf(h.bob);
  h.open.delete(h.bob.peerId);
  const ids = await sendAll(h, texts);
  h.open.add(h.bob.peerId);
  return ids;
}

/** A file offer of Alice's own, which the transfer logic stores and never marks sent. */
function addOwnFileOffer(h: Harness): string {
  const offer = createChatMessage({
    senderPeerId: h.alice.peerId,
    senderName: "Alice",
    recipientPeerId: h.bob.peerId,
    body: JSON.stringify({ fileId: "f1", fileName: "notes.txt", fileSize: 12 }),
    messageType: "file-offer",
  });
  h.store.addMessage(offer);
  return offer.id;
}

const flushedLine = (h: Harness, n: number) => `flushed ${n} queued messages to ${h.bob.peerId.slice(0, 8)}...`;

describe("flushing the queue", () => {
  it("holds texts for a peer without a key, then seals and sends them once the key is verified", async () => {
    const h = harness();
    const ids = await sendAll(h, ["one", "two"]);
    addOwnFileOffer(h);
    h.features.openSteps.run(h.links.channelTo(h.bob.peerId));
    await h.settled();
    expect(sentChats(h)).toEqual([]);

    await h.learnKeyOf(h.bob);
    await vi.waitFor(() => expect(sentChats(h)).toHaveLength(2));

    const chats = sentChats(h);
    expect(chats.map((chat) => chat.id)).toEqual(ids);
    expect(chats.every((chat) => chat.encrypted)).toBe(true);
    expect(await Promise.all(chats.map((chat) => h.openAsBob(chat.body)))).toEqual(["one", "two"]);
    expect(h.logs).toContain(flushedLine(h, 2));
    // The stored records are the ciphertext now, not edits, and still read as the text here.
    await h.settled();
    expect(await storedRow(ids[0]!)).toMatchObject({ encrypted: true, edited: false, body: chats[0]!.body, deliveryStatus: 1 });
    const shown = await h.store.decryptConversation(h.alice.peerId, h.bob.peerId, (peerId) => h.keys.getPeerX25519Key(peerId));
    expect(shown.slice(0, 2).map((message) => message.body)).toEqual(["one", "two"]);
  });

  it("sends what was queued while the peer was away when its link opens, file offers left out", async () => {
    const h = harness();
    const ids = await queuedWhileAway(h, ["while", "away"]);
    const offer = addOwnFileOffer(h);

    h.features.openSteps.run(h.links.channelTo(h.bob.peerId));
    await vi.waitFor(() => expect(h.logs).toContain(flushedLine(h, 2)));

    expect(sentChats(h).map((chat) => chat.id)).toEqual(ids);
    expect(h.store.queuedMessagesFor(h.alice.peerId, h.bob.peerId).map((message) => message.id)).toEqual([offer]);
  });

  it("stops at a send that throws, logs it, and leaves the rest for the next flush", async () => {
    const h = harness();
    const ids = await queuedWhileAway(h, ["1", "2", "3"]);
    let sends = 0;
    const failing: PeerChannel = {
      peerId: h.bob.peerId,
      isOpen: true,
      send: (text) => {
        if (++sends === 2) throw new Error("channel closing");
        return h.links.sendTo(h.bob.peerId, text);
      },
    };

    await h.feature.flushQueue(failing);
    expect(sentChats(h).map((chat) => chat.id)).toEqual(ids.slice(0, 1));
    expect(h.logs.some((line) => line.startsWith("failed to flush queued message"))).toBe(true);
    expect(h.logs).toContain(flushedLine(h, 1));

    await h.feature.flushQueue(h.links.channelTo(h.bob.peerId));
    expect(sentChats(h).map((chat) => chat.id)).toEqual(ids);
  });

  it("sends each record once when flushes overlap", async () => {
    const h = harness();
    const ids = await queuedWhileAway(h, ["a", "b", "c"]);
    const peer = h.links.channelTo(h.bob.peerId);
    await Promise.all([h.feature.flushQueue(peer), h.feature.flushQueue(peer)]);
    expect(sentChats(h).map((chat) => chat.id)).toEqual(ids);
  });

  it("seals the latest text of a held message that was edited while it waited", async () => {
    const h = harness();
    const [id] = await sendAll(h, ["draft"]);
    await h.feature.sendEditMessage(h.bob.peerId, id!, "final");
    expect(h.sentTo(h.bob.peerId)).toEqual([]);

    await h.learnKeyOf(h.bob);
    await vi.waitFor(() => expect(sentChats(h)).toHaveLength(1));
    expect(await h.openAsBob(sentChats(h)[0]!.body)).toBe("final");
    const shown = await h.store.decryptConversation(h.alice.peerId, h.bob.peerId, (peerId) => h.keys.getPeerX25519Key(peerId));
    expect(shown.map((message) => [message.body, message.edited])).toEqual([["final", true]]);
  });
});
