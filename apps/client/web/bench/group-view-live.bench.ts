// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { createElement, Profiler } from "react";
import { it } from "vitest";
import { invoke } from "../src/bridge/invoke";
import { useRealHostPerFile } from "../src/bridge/test-host";
import { groupStore } from "../src/engine/groups";
import { messageStore, type ChatMessage } from "../src/engine/message-store";
import { NetworkLayer } from "../src/network/network-layer";
import { GroupConversationView } from "../src/ui/conversation/GroupConversationView";
import { NetworkProvider } from "../src/ui/hooks/NetworkProvider";

// What an open group conversation costs per incoming message: the time React spends drawing the view
// and the wall time until the page is idle again, with a long sealed history already shown.
const HELD = 3_000;
const INCOMING = 200;
const ME = "a".repeat(64);
const BOB = "b".repeat(64);
const GROUP = "c".repeat(32);

useRealHostPerFile();

async function sealed(keyHex: string, n: number): Promise<ChatMessage> {
  const body = await invoke<string>("encrypt_group_message", { keyHex, plaintext: `message ${n} to the group` });
  const id = `01H${String(n).padStart(23, "0")}`;
  return { id, senderPeerId: n % 2 ? BOB : ME, senderName: n % 2 ? "Bob" : "Me", recipientPeerId: GROUP, body, timestamp: 1_700_000_000_000 + n, encrypted: true, messageType: "text" };
}

const idle = () => new Promise((done) => setTimeout(done, 0));

it("prints the cost of incoming messages in an open group view", async () => {
  const key = await invoke<string>("generate_group_key");
  const group = { id: GROUP, name: "crew", members: [ME, BOB], creatorPeerId: ME };
  groupStore.addGroupIfNew(group);
  await groupStore.storeGroupKey(GROUP, key);
  messageStore.setGroupLookup((id) => groupStore.isGroup(id));
  const history = await Promise.all(Array.from({ length: HELD + INCOMING }, (_, n) => sealed(key, n)));
  messageStore.addMessages(history.slice(0, HELD));

  let renderMs = 0;
  let commits = 0;
  const layer = new NetworkLayer({
    identity: { public_key: ME, display_name: "Me", fingerprint: ME.slice(-6) },
    localX25519PublicKey: null,
    createLink: () => {
      throw new Error("no links here");
    },
  });
  const view = createElement(GroupConversationView, { group, sidebarOpen: true, onOpenSidebar: () => undefined, onBack: () => undefined });
  render(
    createElement(Profiler, { id: "group", onRender: (_id: string, _phase: string, actual: number) => ((renderMs += actual), (commits += 1)) }, createElement(NetworkProvider, { layer, children: view })),
  );
  for (let i = 0; i < 20; i++) await act(idle);

  renderMs = 0;
  commits = 0;
  const start = performance.now();
  for (const message of history.slice(HELD)) {
    await act(async () => {
      messageStore.addMessage(message);
      await idle();
    });
    await act(idle);
  }
  const wall = performance.now() - start;
  console.log(
    `${INCOMING} incoming messages with ${HELD} held, view open: ${(wall / INCOMING).toFixed(1)} ms each (wall), ` +
      `${(renderMs / INCOMING).toFixed(1)} ms drawing each, ${(commits / INCOMING).toFixed(1)} commits each`,
  );
  cleanup();
  await messageStore.settled();
});
