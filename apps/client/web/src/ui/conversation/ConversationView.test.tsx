// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useRealHostPerFile } from "../../bridge/test-host";
import type { DirectMessagesApi } from "../../engine/direct-messages";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { ALICE as ME, BOB, chatMessage } from "../../engine/message-store/test-fixtures";
import { ChangeNotifier } from "../../lib/change-notifier";
import { NetworkLayer } from "../../network/network-layer";
import { DirectMessagesProvider } from "../hooks/DirectMessagesProvider";
import { NetworkProvider } from "../hooks/NetworkProvider";
import { ConversationView } from "./ConversationView";

// The store persists every record; a real host takes the writes.
useRealHostPerFile();

/** Records what the view asked of the direct-messages feature. */
class RecordingDirectMessages implements DirectMessagesApi {
  readonly changes = new ChangeNotifier();
  typingPeerIds: ReadonlySet<string> = new Set();
  readonly calls: unknown[][] = [];
  async sendChatMessage(...args: [string, string, string?]) {
    this.calls.push(["sendChatMessage", ...args]);
  }
  retryMessage(...args: [string, string]) {
    this.calls.push(["retryMessage", ...args]);
  }
  sendReaction(...args: [string, string, string]) {
    this.calls.push(["sendReaction", ...args]);
  }
  async sendEditMessage(...args: [string, string, string]) {
    this.calls.push(["sendEditMessage", ...args]);
  }
  sendDeleteMessage(...args: [string, string]) {
    this.calls.push(["sendDeleteMessage", ...args]);
  }
  sendReadReceipts(peerId: string) {
    this.calls.push(["sendReadReceipts", peerId]);
  }
  sendTypingIndicator(...args: [string, boolean]) {
    this.calls.push(["sendTypingIndicator", ...args]);
  }
  named(operation: string) {
    return this.calls.filter(([name]) => name === operation);
  }
}

let api: RecordingDirectMessages;

beforeEach(() => {
  api = new RecordingDirectMessages();
});

afterEach(async () => {
  cleanup();
  await messageStore.clearAllMessages();
  await messageStore.settled();
});

function renderView() {
  const layer = new NetworkLayer({
    identity: { public_key: ME, display_name: "Me", fingerprint: ME.slice(-6) },
    localX25519PublicKey: null,
    createLink: () => {
      throw new Error("no links in this test");
    },
  });
  return render(
    <NetworkProvider layer={layer}>
      <DirectMessagesProvider api={api}>
        <ConversationView peerId={BOB} name="Bob" sidebarOpen onOpenSidebar={() => undefined} onPeerInfo={() => undefined} />
      </DirectMessagesProvider>
    </NetworkProvider>,
  );
}

const add = (id: string, from: string, extra: Partial<ChatMessage> = {}) =>
  messageStore.addMessage(chatMessage(id, from, from === ME ? BOB : ME, extra));
const row = (id: string) => document.getElementById(`msg-${id}`)!;

describe("ConversationView", () => {
  it("says so when empty, and opening clears the unread count and sends read receipts", () => {
    messageStore.incrementUnread(BOB);
    renderView();
    expect(screen.getByText("No messages yet. Say something.")).toBeTruthy();
    expect(messageStore.unreadCounts().has(BOB)).toBe(false);
    expect(api.named("sendReadReceipts")).toEqual([["sendReadReceipts", BOB]]);
  });

  it("quotes an answered message in the conversation, and nothing for one that is gone", () => {
    add("01", BOB, { body: `${"q".repeat(80)}and more` });
    add("02", ME, { replyTo: "01" });
    add("03", BOB, { replyTo: "00-never-here" });
    renderView();
    expect(row("02").querySelector(".quote")!.textContent).toBe(`Bob: ${"q".repeat(80)}...`);
    expect(row("03").querySelector(".quote")).toBeNull();
    act(() => void messageStore.deleteMessage("01"));
    expect(row("02").querySelector(".quote")).toBeNull();
  });

  it("shows an own message with its label and status, the edited marker, and a retry once it failed", () => {
    add("01", ME, { body: "first" });
    renderView();
    const own = row("01");
    expect(own.querySelector(".sender")!.textContent).toBe("Me");
    expect(own.classList.contains("queued")).toBe(true);
    expect(within(own).queryByText("(edited)")).toBeNull();
    expect(within(own).queryByRole("button", { name: "Retry sending message" })).toBeNull();

    act(() => {
      messageStore.applyEdit("01", "second", false);
      messageStore.markFailed("01");
    });
    const edited = row("01");
    expect(within(edited).getByText("second")).toBeTruthy();
    expect(within(edited).getByText("(edited)").title).toMatch(/^Edited \d/);
    expect(within(edited).getByText("✗").title).toBe("Failed to send");
    fireEvent.click(within(edited).getByRole("button", { name: "Retry sending message" }));
    expect(api.named("retryMessage")).toEqual([["retryMessage", BOB, "01"]]);
  });

  it("replies, edits and deletes through the feature", () => {
    add("01", BOB, { body: "lunch?" });
    add("02", ME, { body: "tpyo" });
    renderView();
    fireEvent.click(within(row("01")).getByRole("button", { name: "Reply to message" }));
    expect(document.querySelector(".reply-bar")!.textContent).toBe("Replying to Bob: lunch?");
    const composer = screen.getByRole("textbox", { name: "Message Bob" });
    fireEvent.change(composer, { target: { value: "yes" } });
    fireEvent.keyDown(composer, { key: "Enter" });
    expect(api.named("sendChatMessage")).toEqual([["sendChatMessage", BOB, "yes", "01"]]);
    expect(document.querySelector(".reply-bar")).toBeNull();

    // Only own messages can be edited or deleted.
    expect(within(row("01")).queryByRole("button", { name: "Edit message" })).toBeNull();
    expect(within(row("01")).queryByRole("button", { name: "Delete message" })).toBeNull();
    fireEvent.click(within(row("02")).getByRole("button", { name: "Edit message" }));
    const field = within(row("02")).getByRole<HTMLInputElement>("textbox", { name: "Edit message" });
    expect(field.value).toBe("tpyo");
    fireEvent.change(field, { target: { value: "  typo  " } });
    fireEvent.click(within(row("02")).getByRole("button", { name: "save" }));
    expect(api.named("sendEditMessage")).toEqual([["sendEditMessage", BOB, "02", "typo"]]);
    expect(within(row("02")).queryByRole("textbox")).toBeNull();

    fireEvent.click(within(row("02")).getByRole("button", { name: "Delete message" }));
    expect(api.named("sendDeleteMessage")).toEqual([["sendDeleteMessage", BOB, "02"]]);
  });

  it("toggles reactions from the picker and the chips", () => {
    add("01", BOB);
    messageStore.addReaction("01", "👍", BOB);
    messageStore.addReaction("01", "👍", ME);
    messageStore.addReaction("01", "🎉", BOB);
    renderView();
    const chips = within(row("01")).getAllByRole("button", { name: /reaction/ });
    expect(chips.map((chip) => [chip.getAttribute("aria-label"), chip.getAttribute("aria-pressed")])).toEqual([
      ["👍 reaction (2)", "true"],
      ["🎉 reaction (1)", "false"],
    ]);
    fireEvent.click(chips[0]!);
    fireEvent.click(within(row("01")).getByRole("button", { name: "React to message" }));
    fireEvent.click(within(row("01")).getByRole("button", { name: "React with 😮" }));
    expect(api.named("sendReaction")).toEqual([
      ["sendReaction", BOB, "01", "👍"],
      ["sendReaction", BOB, "01", "😮"],
    ]);
    expect(within(row("01")).queryByRole("button", { name: "React with 😮" })).toBeNull();
  });

  it("finds messages: Ctrl+F opens the bar, only hits are listed and stepped through, closing shows all again", () => {
    add("01", BOB, { body: "Lunch at noon?" });
    add("02", ME, { body: "sure" });
    add("03", BOB, { body: "NOON it is" });
    renderView();
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search messages..." }), { target: { value: " noon " } });
    expect(screen.getByText("2 results")).toBeTruthy();
    expect(screen.getByText("2/2")).toBeTruthy();
    expect(document.getElementById("msg-02")).toBeNull();
    expect([...document.querySelectorAll("mark")].map((mark) => mark.textContent)).toEqual(["noon", "NOON"]);
    fireEvent.click(screen.getByRole("button", { name: "Previous result" }));
    expect(screen.getByText("1/2")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Previous result" }));
    expect(screen.getByText("2/2")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Close search" }));
    expect(document.querySelectorAll("article")).toHaveLength(3);
    expect(document.querySelector("mark")).toBeNull();
  });

  it("finds nothing in a body that is still sealed", () => {
    // No key is known for Bob, so the row keeps showing its ciphertext.
    add("01", BOB, { encrypted: true, body: "00c0ffee".repeat(12) });
    add("02", BOB, { body: "c0ffee is hex" });
    renderView();
    fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search messages..." }), { target: { value: "c0ffee" } });
    expect(screen.getByText("1 result")).toBeTruthy();
    expect(document.getElementById("msg-01")).toBeNull();
  });

  it.each([
    { count: 200, windowed: false },
    { count: 201, windowed: true },
  ])("$count messages: windowed $windowed", ({ count, windowed }) => {
    for (let i = 0; i < count; i++) add(String(i).padStart(4, "0"), i % 2 ? ME : BOB);
    renderView();
    const rendered = document.querySelectorAll("article").length;
    if (windowed) expect(rendered).toBeLessThan(count);
    else expect(rendered).toBe(count);
  });

  it("shows the peer typing, and clears the chat after asking", () => {
    add("01", BOB);
    renderView();
    act(() => {
      api.typingPeerIds = new Set([BOB]);
      api.changes.notify();
    });
    expect(screen.getByText("Bob is typing...")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Clear chat" }));
    fireEvent.click(screen.getByRole("button", { name: "no" }));
    expect(row("01")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear chat" }));
    expect(screen.getByText("delete?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "yes" }));
    expect(screen.getByText("No messages yet. Say something.")).toBeTruthy();
  });

  it("draws file offers as cards among the messages and leaves out one whose body cannot be read", () => {
    add("01", BOB, { body: "here it comes" });
    add("02", BOB, { messageType: "file-offer", body: JSON.stringify({ fileId: "F1", fileName: "map.png", fileSize: 3 }) });
    add("03", BOB, { messageType: "file-offer", body: "{not json" });
    add("04", BOB, { messageType: "file-offer", body: JSON.stringify({ fileId: "F2" }) });
    renderView();
    expect([...document.querySelectorAll("article")].map((article) => article.id)).toEqual(["msg-01", "msg-02"]);
    expect(row("02").textContent).toMatch(/Boboffers a file:map\.png3 B$/);
  });
});
