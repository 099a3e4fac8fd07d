// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { useRealHostPerFile } from "../../bridge/test-host";
import { groupMessages, type GroupMessagesApi } from "../../engine/groups";
import { messageStore } from "../../engine/message-store";
import { ALICE as ME, CAROL, chatMessage } from "../../engine/message-store/test-fixtures";
import { GroupsProvider } from "../hooks/GroupsProvider";
import type { NetworkApi } from "../hooks/NetworkProvider";
import { Sidebar } from "./Sidebar";

useRealHostPerFile();

afterEach(async () => {
  cleanup();
  await messageStore.clearAllMessages();
  await messageStore.settled();
});

const network = {
  connected: true,
  reconnectAttempt: 0,
  hopping: false,
  peers: [],
  identity: { public_key: ME, display_name: "me" },
  connectedPeerIds: new Set<string>(),
  reconnectingPeerIds: new Set<string>(),
  topology: null,
  connectedServerUrl: null,
  peerVersions: new Map<string, string>(),
} as unknown as NetworkApi;

it("lists a conversation that arrives with nothing unread, as one from the user's other device does", () => {
  render(
    <GroupsProvider api={groupMessages as GroupMessagesApi}>
      <Sidebar network={network} onSelectConversation={() => {}} onSelectNode={() => {}} onToggleSettings={() => {}} onCollapse={() => {}} />
    </GroupsProvider>,
  );
  expect(screen.queryByRole("region", { name: "recent" })).toBeNull();
  // Added to the store as replication shows rows: no unread count goes up.
  act(() => void messageStore.addMessage(chatMessage("01", CAROL, ME, { senderName: "carol" })));
  expect(screen.getByRole("region", { name: "recent" }).textContent).toContain("carol");
});
