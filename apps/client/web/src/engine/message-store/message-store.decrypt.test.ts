import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setHostTransport, type HostTransport } from "../../bridge/host-transport";
import { startStdioHost, type StdioHost } from "../../bridge/stdio-host";
import { setUpIdentity, useRealHostPerTest } from "../../bridge/test-host";
import { payloadOf } from "./message-rows";
import { FIRST_PAGE_ROWS, LATER_PAGE_ROWS, MAX_INDEX_BATCH, MAX_ROWS_PER_WRITE, MessageStore } from "./message-store";
import { MAX_DECRYPT_BATCH } from "./peer-decryption";
import { chatMessage, sequentialIds } from "./test-fixtures";

interface Person {
  peerId: string;
  x25519: string;
}

async function createIdentity(transport: HostTransport, name: string): Promise<Person> {
  const peerId = await setUpIdentity(transport, name, `${name} has a long password`);
  return { peerId, x25519: (await transport.call("get_x25519_public_key", {})) as string };
}

describe("MessageStore decryption with real identities", () => {
  const bobHost = useRealHostPerTest();
  let aliceHost: StdioHost;
  let alice: Person;
  let bob: Person;

  beforeEach(async () => {
    aliceHost = startStdioHost();
    alice = await createIdentity(aliceHost.transport, "alice");
    bob = await createIdentity(bobHost.current().transport, "bob");
  });

  afterEach(async () => {
    await aliceHost.close();
  });

  const sealForBob = (plaintext: string) =>
    aliceHost.transport.call("encrypt_for_peer", {
      remoteX25519PublicHex: bob.x25519,
      remotePeerId: bob.peerId,
      plaintext,
    }) as Promise<string>;

  it("decrypts once, serves the cache after, and decrypts an edit afresh", async () => {
    const store = new MessageStore();
    store.addMessage(chatMessage("01", alice.peerId, bob.peerId, { encrypted: true, body: await sealForBob("hello bob") }));
    const keyOf = (peer: string) => (peer === alice.peerId ? alice.x25519 : null);

    const first = await store.decryptConversation(bob.peerId, alice.peerId, keyOf);
    expect(first.map((m) => m.body)).toEqual(["hello bob"]);
    const decryptsBefore = bobHost.current().calls.filter((c) => c.command === "decrypt_batch_from_peer").length;
    await store.decryptConversation(bob.peerId, alice.peerId, keyOf);
    expect(bobHost.current().calls.filter((c) => c.command === "decrypt_batch_from_peer")).toHaveLength(decryptsBefore);

    store.applyEdit("01", await sealForBob("hello again"), true);
    const edited = await store.decryptConversation(bob.peerId, alice.peerId, keyOf);
    expect(edited.map((m) => m.body)).toEqual(["hello again"]);
    // The stored record keeps its ciphertext; only the copy handed out is readable.
    expect(store.getMessage("01")!.body).not.toBe("hello again");
    await store.settled();
    expect((await store.searchMessages("again", 5)).map((r) => r.messageId)).toEqual(["01"]);
  });

  it("decrypts a conversation of several batches, every row in place, a body that does not open left sealed", async () => {
    const store = new MessageStore();
    const count = MAX_DECRYPT_BATCH * 2 + 3;
    const tampered = 4;
    const ids = sequentialIds(count);
    const expected: string[] = [];
    for (let i = 0; i < count; i++) {
      // Every third row is plain, so encrypted and plain rows interleave.
      const fields = i % 3 === 0 ? { body: `plain ${i}` } : { encrypted: true, body: await sealForBob(`secret ${i}`) };
      if (i === tampered) fields.body = `${fields.body.slice(0, -2)}${fields.body.endsWith("00") ? "11" : "00"}`;
      expected.push(i === tampered ? fields.body : i % 3 === 0 ? `plain ${i}` : `secret ${i}`);
      store.addMessage(chatMessage(ids[i]!, alice.peerId, bob.peerId, fields));
    }
    const shown = await store.decryptConversation(bob.peerId, alice.peerId, (peer) => (peer === alice.peerId ? alice.x25519 : null));
    expect(shown.map((m) => m.body)).toEqual(expected);
    expect(shown[tampered]).toBe(store.getMessage(ids[tampered]!));
    await store.settled();
    // Every opened body is searchable, written in bounded batches rather than one command each.
    const opened = expected.filter((body) => body.startsWith("secret")).length;
    expect(await store.searchMessages("secret", -1)).toHaveLength(opened);
    const writes = bobHost.current().calls.filter((c) => c.command === "db_index_messages");
    const sizes = writes.map((c) => (c.args as { messages: unknown[] }).messages.length);
    expect(sizes.reduce((sum, size) => sum + size, 0)).toBe(opened);
    expect(Math.max(...sizes)).toBe(MAX_INDEX_BATCH);
  });

  it("leaves out of the search index what was deleted or edited while its conversation decrypted", async () => {
    const store = new MessageStore();
    const [kept, deleted, edited] = sequentialIds(3) as [string, string, string];
    for (const [id, word] of [[kept, "keptword"], [deleted, "deletedword"], [edited, "oldword"]] as const) {
      store.addMessage(chatMessage(id, alice.peerId, bob.peerId, { encrypted: true, body: await sealForBob(word) }));
    }
    const decrypting = store.decryptConversation(bob.peerId, alice.peerId, (peer) => (peer === alice.peerId ? alice.x25519 : null));
    store.deleteMessage(deleted);
    store.applyEdit(edited, "newword", false);
    expect((await decrypting).map((m) => m.body)).toEqual(["keptword", "deletedword", "oldword"]);
    await store.settled();
    const found = async (word: string) => (await store.searchMessages(word, 5)).map((r) => r.messageId);
    expect([await found("keptword"), await found("deletedword"), await found("oldword")]).toEqual([[kept], [], []]);
  });

  it("opens rows while the stored history loads, but writes their search index only once it has loaded", async () => {
    // Three pages: the listing is still under way when the first page's newest row is opened.
    const ids = sequentialIds(FIRST_PAGE_ROWS + LATER_PAGE_ROWS + 1);
    const rows = ids.map((id) => chatMessage(id, alice.peerId, bob.peerId));
    const newest = rows[rows.length - 1]!;
    Object.assign(newest, { encrypted: true, body: await sealForBob("pagedword") });
    for (let start = 0; start < rows.length; start += MAX_ROWS_PER_WRITE) {
      await bobHost.current().transport.call("db_add_messages", { messages: rows.slice(start, start + MAX_ROWS_PER_WRITE).map(payloadOf) });
    }
    const real = bobHost.current().transport;
    const store = new MessageStore();
    const loadingAtIndexWrite: boolean[] = [];
    setHostTransport({
      call(name, args) {
        if (name === "db_index_messages") loadingAtIndexWrite.push(store.loadingHistory);
        return real.call(name, args);
      },
    });
    let opening: Promise<unknown> | undefined;
    const unsubscribe = store.messagesChanged.subscribe(() => {
      if (opening || !store.loadingHistory) return;
      opening = store.decryptMessages(bob.peerId, [store.getMessage(newest.id)!], (peer) => (peer === alice.peerId ? alice.x25519 : null));
    });
    await store.loadAllMessages();
    unsubscribe();
    store.stopExpirySweep();
    expect(opening).toBeDefined();
    expect(((await opening) as { body: string }[]).map((m) => m.body)).toEqual(["pagedword"]);
    await store.settled();
    expect([store.loadingHistory, store.cachedCount, loadingAtIndexWrite]).toEqual([false, ids.length, [false]]);
    expect((await store.searchMessages("pagedword", 5)).map((r) => r.messageId)).toEqual([newest.id]);
  });
});
