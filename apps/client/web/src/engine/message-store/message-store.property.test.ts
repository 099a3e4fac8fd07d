import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../bridge/invoke";
import { useRealHostPerFile } from "../../bridge/test-host";
import { metrics } from "../../diagnostics/metrics";
import type { ChatMessage } from "../../network/protocol/chat-message";
import type { ChatMessageRow } from "./message-rows";
import { MessageStore } from "./message-store";
import { ALICE, BOB, CAROL, chatMessage, GROUP } from "./test-fixtures";

// Arbitrary sequences of what peers and the user do to the store, checked step by step against a
// plain model, then against the real database and a store reloaded from it.

useRealHostPerFile();

const PEERS = [ALICE, BOB, CAROL] as const;
const EMOJI = ["👍", "❤️"] as const;
const SLOTS = 6;

type Op =
  | { kind: "add"; slot: number; from: number; to: number; body: string }
  | { kind: "addMany"; slots: number[]; from: number }
  | { kind: "edit"; slot: number; body: string }
  | { kind: "delete"; slot: number }
  | { kind: "react"; slot: number; emoji: number; peer: number; remove: boolean }
  | { kind: "delivered" | "read"; slots: number[] }
  | { kind: "clear"; peer: number };

const slot = fc.nat(SLOTS - 1);
const body = fc.string({ maxLength: 12 });
const op: fc.Arbitrary<Op> = fc.oneof(
  { weight: 4, arbitrary: fc.record({ kind: fc.constant("add" as const), slot, from: fc.nat(2), to: fc.nat(3), body }) },
  fc.record({ kind: fc.constant("addMany" as const), slots: fc.array(slot, { maxLength: 4 }), from: fc.integer({ min: 1, max: 2 }) }),
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("edit" as const), slot, body }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("delete" as const), slot }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("react" as const), slot, emoji: fc.nat(1), peer: fc.nat(2), remove: fc.boolean() }) },
  fc.record({ kind: fc.constantFrom("delivered" as const, "read" as const), slots: fc.array(slot, { maxLength: 3 }) }),
  fc.record({ kind: fc.constant("clear" as const), peer: fc.integer({ min: 1, max: 2 }) }),
);

/** What the store should hold, kept the simplest way. */
class Model {
  readonly live = new Map<string, ChatMessage>();
  readonly deleted = new Set<string>();
  readonly reactions = new Map<string, Map<string, Set<string>>>();
  /** Delivery level of each held message, as the database should have it. */
  readonly levels = new Map<string, number>();
  duplicates = 0;

  add(message: ChatMessage): void {
    if (this.live.has(message.id)) this.duplicates += 1;
    else if (!this.deleted.has(message.id)) this.live.set(message.id, message);
  }

  remove(id: string): void {
    if (!this.live.delete(id)) return;
    this.deleted.add(id);
    this.reactions.delete(id);
    this.levels.delete(id);
  }

  react(id: string, emoji: string, peer: string, remove: boolean): void {
    const byEmoji = this.reactions.get(id) ?? new Map<string, Set<string>>();
    const peers = byEmoji.get(emoji) ?? new Set<string>();
    if (remove) peers.delete(peer);
    else peers.add(peer);
    if (peers.size > 0) byEmoji.set(emoji, peers);
    else byEmoji.delete(emoji);
    if (byEmoji.size > 0) this.reactions.set(id, byEmoji);
    else this.reactions.delete(id);
  }

  raise(ids: readonly string[], level: number): void {
    for (const id of ids) {
      if (this.live.has(id)) this.levels.set(id, Math.max(this.levels.get(id) ?? 0, level));
    }
  }

  pairs(): string[][] {
    return [[ALICE, BOB], [ALICE, CAROL], [BOB, CAROL], [ALICE, ALICE], [BOB, BOB], [CAROL, CAROL]];
  }

  conversation(a: string, b: string): string[] {
    return [...this.live.values()]
      .filter((m) => (m.senderPeerId === a && m.recipientPeerId === b) || (m.senderPeerId === b && m.recipientPeerId === a))
      .map((m) => m.id)
      .sort();
  }

  group(): string[] {
    return [...this.live.values()].filter((m) => m.recipientPeerId === GROUP).map((m) => m.id).sort();
  }
}

const TARGETS = [ALICE, BOB, CAROL, GROUP];
let runs = 0;

function apply(store: MessageStore, model: Model, ids: string[], step: Op): void {
  switch (step.kind) {
    case "add": {
      const message = chatMessage(ids[step.slot]!, PEERS[step.from]!, TARGETS[step.to]!, { body: step.body });
      expect(store.addMessage(message)).toBe(!model.live.has(message.id) && !model.deleted.has(message.id));
      model.add(message);
      break;
    }
    case "addMany": {
      const batch = step.slots.map((s) => chatMessage(ids[s]!, PEERS[step.from]!, ALICE));
      store.addMessages(batch);
      for (const message of batch) model.add(message);
      break;
    }
    case "edit": {
      const id = ids[step.slot]!;
      expect(store.applyEdit(id, step.body, false)).toBe(model.live.has(id));
      const held = model.live.get(id);
      if (held) model.live.set(id, { ...held, body: step.body, edited: true });
      break;
    }
    case "delete": {
      const id = ids[step.slot]!;
      expect(store.deleteMessage(id)).toBe(model.live.has(id));
      model.remove(id);
      break;
    }
    case "react": {
      const [id, emoji, peer] = [ids[step.slot]!, EMOJI[step.emoji]!, PEERS[step.peer]!];
      const had = model.reactions.get(id)?.get(emoji)?.has(peer) ?? false;
      const changed = step.remove ? store.removeReaction(id, emoji, peer) : store.addReaction(id, emoji, peer);
      expect(changed).toBe(step.remove ? had : !had);
      model.react(id, emoji, peer, step.remove);
      break;
    }
    case "delivered":
    case "read": {
      // Receipts only ever name messages the store holds.
      const chosen = step.slots.map((s) => ids[s]!).filter((id) => model.live.has(id));
      if (step.kind === "read") store.markRead(chosen);
      else store.markDelivered(chosen);
      model.raise(chosen, step.kind === "read" ? 3 : 2);
      break;
    }
    case "clear": {
      const peer = PEERS[step.peer]!;
      // Left running: the database delete follows in the background, as the view leaves it.
      void store.clearConversation(ALICE, peer);
      for (const id of model.conversation(ALICE, peer)) model.remove(id);
      break;
    }
  }
}

/** Everything a view could read from the store about this run's ids (reactions: of `reacted` only). */
function readable(store: MessageStore, ids: string[], reacted = ids) {
  const ofRun = (list: readonly ChatMessage[]) => list.map((m) => m.id).filter((id) => ids.includes(id));
  return {
    conversations: new Model().pairs().map(([a, b]) => ofRun(store.getConversation(a!, b!))),
    group: ofRun(store.getGroupConversation(GROUP)),
    bodies: ids.map((id) => store.getMessage(id)?.body),
    edited: ids.map((id) => store.getMessage(id)?.edited === true),
    reactions: reacted.map((id) => [...(store.reactionsOf(id) ?? new Map<string, string[]>())].map(([e, p]) => [e, [...p].sort()])),
  };
}

function expected(model: Model, ids: string[], reacted = ids) {
  return {
    conversations: model.pairs().map(([a, b]) => model.conversation(a!, b!)),
    group: model.group(),
    bodies: ids.map((id) => model.live.get(id)?.body),
    edited: ids.map((id) => model.live.get(id)?.edited === true),
    reactions: reacted.map((id) => [...(model.reactions.get(id) ?? new Map<string, Set<string>>())].map(([e, p]) => [e, [...p].sort()])),
  };
}

const stores: MessageStore[] = [];
afterEach(async () => {
  for (const store of stores.splice(0)) {
    store.stopExpirySweep();
    await store.settled();
  }
  vi.restoreAllMocks();
});

describe("MessageStore under arbitrary sequences", () => {
  it("keeps memory, the database and a reload in step with a plain model", { timeout: 240_000 }, async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    await fc.assert(
      fc.asyncProperty(fc.array(op, { minLength: 1, maxLength: 30 }), async (ops) => {
        runs += 1;
        // Ids of this run only, in ULID-like order, so that runs sharing the database never meet.
        const ids = Array.from({ length: SLOTS }, (_, i) => `R${String(runs).padStart(5, "0")}S${i}`);
        const store = new MessageStore((id) => id === GROUP);
        stores.push(store);
        const model = new Model();
        const duplicatesBefore = metrics.get("messages.duplicate");

        for (const step of ops) {
          apply(store, model, ids, step);
          expect(readable(store, ids)).toEqual(expected(model, ids));
        }
        expect(metrics.get("messages.duplicate") - duplicatesBefore).toBe(model.duplicates);
        for (const id of model.live.keys()) {
          const own = model.live.get(id)!;
          if (own.senderPeerId !== ALICE || own.recipientPeerId === ALICE) continue;
          const level = model.levels.get(id) ?? 0;
          expect(store.getStatus(own, ALICE)).toBe(["queued", "sent", "delivered", "read"][level]);
        }

        await store.settled();
        const rows = (await invoke<ChatMessageRow[]>("db_get_all_messages")).filter((row) => row.id.startsWith(ids[0]!.slice(0, 7)));
        expect(rows.map((row) => [row.id, row.body, row.edited, row.deliveryStatus])).toEqual(
          [...model.live.values()]
            .sort((a, b) => (a.id < b.id ? -1 : 1))
            .map((m) => [m.id, m.body, m.edited === true, model.levels.get(m.id) ?? 0]),
        );

        const reloaded = new MessageStore((id) => id === GROUP);
        stores.push(reloaded);
        await reloaded.loadAllMessages();
        reloaded.stopExpirySweep();
        // The database keeps the reactions of a deleted message until they are removed one by one.
        const neverDeleted = ids.filter((id) => !model.deleted.has(id));
        expect(readable(reloaded, ids, neverDeleted)).toEqual(expected(model, ids, neverDeleted));
        // Deleted here stays deleted: the reloaded store refuses the id again.
        for (const id of model.deleted) expect(reloaded.addMessage(chatMessage(id, BOB, ALICE))).toBe(false);
        await reloaded.settled();
      }),
      { numRuns: 100 },
    );
  });
});
