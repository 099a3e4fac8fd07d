import { it } from "vitest";
import { invoke } from "../src/bridge/invoke";
import { useRealHostPerFile } from "../src/bridge/test-host";
import { MessageStore } from "../src/engine/message-store/message-store";
import { ulid } from "../src/lib/ulid";
import type { ChatMessage } from "../src/network/protocol/chat-message";

const STORED = 50_000;
const INSERTED = 10_000;
const ALICE = "a".repeat(64);
const PEERS = Array.from({ length: 20 }, (_, i) => i.toString(16).padStart(64, "b"));

function message(i: number, time: number): ChatMessage {
  const peer = PEERS[i % PEERS.length]!;
  const outgoing = i % 2 === 0;
  return {
    id: ulid(time),
    senderPeerId: outgoing ? ALICE : peer,
    senderName: outgoing ? "Alice" : `Peer ${i % PEERS.length}`,
    recipientPeerId: outgoing ? peer : ALICE,
    body: `message number ${i} with a typical amount of text in it`,
    timestamp: time,
    encrypted: false,
    messageType: "text",
  };
}

function heapUsed(): number {
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed;
}

const mib = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
const ms = (start: number) => `${(performance.now() - start).toFixed(0)} ms`;

useRealHostPerFile();

it("message store figures", async () => {
  const base = Date.now() - STORED;
  let start = performance.now();
  await Promise.all(Array.from({ length: STORED }, (_, i) => invoke("db_add_message", { message: message(i, base + i) })));
  console.log(`stored ${STORED} messages through the host: ${ms(start)}`);

  const heapBefore = heapUsed();
  const loaded = new MessageStore();
  start = performance.now();
  await loaded.loadAllMessages();
  console.log(`loadAllMessages of ${loaded.cachedCount} messages: ${ms(start)}`);
  loaded.stopExpirySweep();
  console.log(`store heap at ${loaded.cachedCount} records: ${mib(heapUsed() - heapBefore)}`);

  start = performance.now();
  const rows = await invoke<unknown[]>("db_get_all_messages");
  console.log(`db_get_all_messages alone (${rows.length} rows, transfer and parsing included): ${ms(start)}`);

  // Out-of-order ids, as arrive from several peers and catch-up at once.
  const fresh = Array.from({ length: INSERTED }, (_, i) => message(i, base + Math.floor(Math.random() * STORED)));
  const inserting = new MessageStore();
  start = performance.now();
  for (const m of fresh) inserting.addMessage(m);
  console.log(`addMessage of ${INSERTED} messages (in memory): ${ms(start)}`);
  await inserting.settled();
  console.log(`... and until all ${INSERTED} were persisted and indexed: ${ms(start)}`);
});
