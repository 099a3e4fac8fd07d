// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useRealHostPerFile } from "../../bridge/test-host";
import { GroupStore, type GroupMessagesApi, type GroupRecord } from "../../engine/groups";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { ALICE as ME, BOB, CAROL, GROUP, chatMessage } from "../../engine/message-store/test-fixtures";
import { NetworkLayer } from "../../network/network-layer";
import { GroupsProvider } from "../hooks/GroupsProvider";
import { NetworkProvider } from "../hooks/NetworkProvider";
import { GroupConversationView } from "./GroupConversationView";

// The stores persist what they hold; a real host takes the writes.
useRealHostPerFile();

/** Records what the view asked of the groups feature; the groups themselves are in a real store. */
class RecordingGroups implements GroupMessagesApi {
  readonly store = new GroupStore();
  readonly localPeerId = ME;
  readonly calls: unknown[][] = [];
  private record(name: string, args: unknown[]) {
    this.calls.push([name, ...args]);
  }
  createGroup = (...args: [string, readonly string[]]) => {
    this.record("createGroup", args);
    return Promise.resolve({ id: GROUP, name: args[0], members: [] });
  };
  sendGroupMessage = async (...args: [string, string, string?]) => this.record("sendGroupMessage", args);
  sendGroupReaction = (...args: [string, string, string]) => this.record("sendGroupReaction", args);
  sendGroupEditMessage = async (...args: [string, string, string]) => this.record("sendGroupEditMessage", args);
  sendGroupDeleteMessage = (...args: [string, string]) => this.record("sendGroupDeleteMessage", args);
  sendGroupReadReceipts = (groupId: string) => this.record("sendGroupReadReceipts", [groupId]);
  removeGroupMember = async (...args: [string, string]) => this.record("removeGroupMember", args);
  leaveGroup = async (groupId: string) => this.record("leaveGroup", [groupId]);
  decryptGroupMessages = (_groupId: string, messages: readonly ChatMessage[]) => Promise.resolve([...messages]);
  named(operation: string) {
    return this.calls.filter(([name]) => name === operation);
  }
}

let api: RecordingGroups;
let backs: number;

beforeEach(() => {
  api = new RecordingGroups();
  backs = 0;
  messageStore.setGroupLookup((id) => api.store.isGroup(id));
});

afterEach(async () => {
  cleanup();
  await messageStore.clearAllMessages();
  await messageStore.settled();
});

/** Held before any of its messages arrive, as a group must be for them to be listed under it. */
function holdGroup(creatorPeerId: string): GroupRecord {
  const group = { id: GROUP, name: "trio", members: [ME, BOB, CAROL], creatorPeerId };
  api.store.addGroupIfNew(group);
  return group;
}

function renderGroup(group: GroupRecord): void {
  const layer = new NetworkLayer({
    identity: { public_key: ME, display_name: "Me", fingerprint: ME.slice(-6) },
    localX25519PublicKey: null,
    createLink: () => {
      throw new Error("no links in this test");
    },
  });
  render(
    <NetworkProvider layer={layer}>
      <GroupsProvider api={api}>
        <GroupConversationView group={group} sidebarOpen onOpenSidebar={() => undefined} onBack={() => (backs += 1)} />
      </GroupsProvider>
    </NetworkProvider>,
  );
}

const add = (id: string, from: string, extra: Partial<ChatMessage> = {}) => messageStore.addMessage(chatMessage(id, from, GROUP, extra));
const row = (id: string) => document.getElementById(`msg-${id}`)!;

describe("GroupConversationView", () => {
  it("counts the members, shows the badge once the key is known, and marks read on opening and on focus", async () => {
    messageStore.incrementUnread(GROUP);
    renderGroup(holdGroup(ME));
    expect(screen.getByRole("button", { name: "Toggle member list" }).textContent).toBe("3 members");
    expect(screen.getByText("No messages yet. Say something to the group.")).toBeTruthy();
    expect(messageStore.unreadCounts().has(GROUP)).toBe(false);
    expect(screen.queryByText("encrypted")).toBeNull();

    await act(() => api.store.storeGroupKey(GROUP, "ab".repeat(32)));
    expect(screen.getByText("encrypted").title).toBe(
      "End-to-end encrypted\nShared group key · ChaCha20-Poly1305 AEAD\nOnly group members can read these messages. Key is rotated when members are removed.",
    );
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(api.named("sendGroupReadReceipts")).toEqual([
      ["sendGroupReadReceipts", GROUP],
      ["sendGroupReadReceipts", GROUP],
    ]);
  });

  it("labels senders by name, shows a failed own message without retry, and sends replies with the worded button", () => {
    const group = holdGroup(ME);
    add("01", BOB, { body: "lunch?" });
    add("02", ME, { body: "mine" });
    messageStore.markFailed("02");
    renderGroup(group);
    expect(row("01").querySelector(".sender")!.textContent).toBe("Bob");
    expect(within(row("02")).getByText("✗").title).toBe("Failed to send");
    expect(within(row("02")).queryByRole("button", { name: "Retry sending message" })).toBeNull();

    fireEvent.click(within(row("01")).getByRole("button", { name: "Reply to message" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Message trio" }), { target: { value: " yes " } });
    fireEvent.click(screen.getByRole("button", { name: "send" }));
    expect(api.named("sendGroupMessage")).toEqual([["sendGroupMessage", GROUP, "yes", "01"]]);
    expect(screen.queryByText("Bob is typing...")).toBeNull();
  });

  // Other members would refuse a removal that does not come from the creator, so nobody else is offered one.
  it.each([
    { who: "the creator", creator: ME, removable: ["Remove Bob", `Remove Unknown (${CAROL.slice(-6)})`] },
    { who: "another member", creator: BOB, removable: [] },
  ])("offers removal to $who only, and leaves after confirmation", ({ creator, removable }) => {
    messageStore.rememberDisplayName(BOB, "Bob");
    renderGroup(holdGroup(creator));
    fireEvent.click(screen.getByRole("button", { name: "Toggle member list" }));
    const list = screen.getByRole("complementary", { name: "members" });
    const offered = within(list).queryAllByRole("button", { name: /^Remove / }).map((button) => button.getAttribute("aria-label"));
    expect(offered).toEqual(removable);
    if (removable.length > 0) {
      fireEvent.click(within(list).getByRole("button", { name: "Remove Bob" }));
      expect(api.named("removeGroupMember")).toEqual([["removeGroupMember", GROUP, BOB]]);
    }

    fireEvent.click(within(list).getByRole("button", { name: "Leave group" }));
    fireEvent.click(within(list).getByRole("button", { name: "no" }));
    expect(api.named("leaveGroup")).toEqual([]);
    expect(backs).toBe(0);
    fireEvent.click(within(list).getByRole("button", { name: "Leave group" }));
    expect(within(list).getByText("Leave this group?")).toBeTruthy();
    fireEvent.click(within(list).getByRole("button", { name: "yes" }));
    expect(api.named("leaveGroup")).toEqual([["leaveGroup", GROUP]]);
    expect(backs).toBe(1);
  });
});
