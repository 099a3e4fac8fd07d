// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setHostTransport, type HostTransport } from "../../bridge/host-transport";
import { startStdioHost, type StdioHost } from "../../bridge/stdio-host";
import { setUpIdentity, useRealHostPerTest } from "../../bridge/test-host";
import { keyTrust } from "../../engine/contacts";
import { messageStore, payloadOf } from "../../engine/message-store";
import { FIRST_PAGE_ROWS, LATER_PAGE_ROWS, MAX_ROWS_PER_WRITE } from "../../engine/message-store/message-store";
import { chatMessage, sequentialIds } from "../../engine/message-store/test-fixtures";
import { FIRST_ROWS, useDecryptedConversation } from "./useDecryptedConversation";

async function createIdentity(transport: HostTransport, name: string): Promise<{ peerId: string; x25519: string }> {
  const peerId = await setUpIdentity(transport, name, `${name} has a long password`);
  return { peerId, x25519: (await transport.call("get_x25519_public_key", {})) as string };
}

describe("useDecryptedConversation with real identities", () => {
  const bobHost = useRealHostPerTest();
  let aliceHost: StdioHost;
  let alice: { peerId: string; x25519: string };
  let bob: { peerId: string; x25519: string };

  beforeEach(async () => {
    aliceHost = startStdioHost();
    alice = await createIdentity(aliceHost.transport, "alice");
    bob = await createIdentity(bobHost.current().transport, "bob");
    keyTrust.setLocalKey(alice.peerId, alice.x25519);
  });

  afterEach(async () => {
    cleanup();
    await messageStore.clearAllMessages();
    await messageStore.settled();
    await aliceHost.close();
  });

  const sealed = async (id: string, text: string) =>
    chatMessage(id, alice.peerId, bob.peerId, {
      encrypted: true,
      body: (await aliceHost.transport.call("encrypt_for_peer", {
        remoteX25519PublicHex: bob.x25519,
        remotePeerId: bob.peerId,
        plaintext: text,
      })) as string,
    });
  const bodies = (rows: readonly { body: string }[]) => rows.map((row) => row.body);

  it("shows appended and edited messages readable, and leaves the stored records sealed", async () => {
    messageStore.addMessage(await sealed("01", "first"));
    const { result } = renderHook(() => useDecryptedConversation(bob.peerId, alice.peerId));
    await waitFor(() => expect(bodies(result.current)).toEqual(["first"]));

    const second = await sealed("02", "second");
    act(() => void messageStore.addMessage(second));
    await waitFor(() => expect(bodies(result.current)).toEqual(["first", "second"]));

    // Same ids, a new body: the earlier row must be read again, not kept from before.
    const edit = await sealed("x", "first, corrected");
    act(() => void messageStore.applyEdit("01", edit.body, true));
    await waitFor(() => expect(bodies(result.current)).toEqual(["first, corrected", "second"]));
    expect(messageStore.getMessage("01")!.body).toBe(edit.body);
  });

  it("opens a long conversation newest first, then the older rows", async () => {
    const count = FIRST_ROWS + 5;
    const ids = sequentialIds(count);
    for (const [i, id] of ids.entries()) messageStore.addMessage(await sealed(id, `text ${i}`));
    const { result } = renderHook(() => useDecryptedConversation(bob.peerId, alice.peerId));
    await waitFor(() => expect(bodies(result.current)).toEqual(ids.map((_, i) => `text ${i}`)), { timeout: 10_000 });

    const batches = bobHost
      .current()
      .calls.filter((c) => c.command === "decrypt_batch_from_peer")
      .map((c) => c.args.ciphertextsHex as string[]);
    const stored = ids.map((id) => messageStore.getMessage(id)!.body);
    expect(batches[0]).toEqual(stored.slice(-FIRST_ROWS));
    expect(batches.slice(1).flat()).toEqual(stored.slice(0, -FIRST_ROWS));
  });

  it("opens only the newest rows while the stored history loads, the older ones once it has loaded", async () => {
    // Three pages, the sealed rows all in the first: its older ones must wait for the other two.
    const ids = sequentialIds(FIRST_PAGE_ROWS + LATER_PAGE_ROWS + 1);
    const sealedCount = FIRST_ROWS + 5;
    const rows = ids.map((id) => chatMessage(id, alice.peerId, bob.peerId));
    for (let i = ids.length - sealedCount; i < ids.length; i++) rows[i] = await sealed(ids[i]!, `text ${i}`);
    const real = bobHost.current().transport;
    for (let start = 0; start < rows.length; start += MAX_ROWS_PER_WRITE) {
      await real.call("db_add_messages", { messages: rows.slice(start, start + MAX_ROWS_PER_WRITE).map(payloadOf) });
    }
    const loadingAtDecrypt: boolean[] = [];
    setHostTransport({
      call(name, args) {
        if (name === "decrypt_batch_from_peer") loadingAtDecrypt.push(messageStore.loadingHistory);
        return real.call(name, args);
      },
    });
    const { result } = renderHook(() => useDecryptedConversation(bob.peerId, alice.peerId));
    await act(() => messageStore.loadAllMessages());
    messageStore.stopExpirySweep();
    const expected = rows.map((row, i) => (row.encrypted ? `text ${i}` : row.body));
    await waitFor(() => expect(bodies(result.current)).toEqual(expected), { timeout: 10_000 });
    expect(loadingAtDecrypt).toEqual([true, false]);
  });
});
