import { describe, expect, it } from "vitest";
import { invoke } from "../../bridge/invoke";
import { setUpIdentity, useRealHostPerTest } from "../../bridge/test-host";
import { metrics } from "../../diagnostics/metrics";
import type { MessageContext } from "../../network/protocol";
import { KeyTrust, PENDING_KEY_EXCHANGE, type KnownKeyRow } from "./key-trust";

const host = useRealHostPerTest();

/** Bob's identity on the test's host: the real native signing and verification. */
async function bob(): Promise<{ id: string; x25519: string; sign(hex: string): Promise<string> }> {
  const id = await setUpIdentity(host.current().transport, "bob", "password1");
  const x25519 = await invoke<string>("get_x25519_public_key");
  return { id, x25519, sign: (hex) => invoke<string>("sign_key_exchange", { x25519PublicHex: hex }) };
}

function context(versions: Map<string, string> = new Map()): MessageContext {
  return {
    localPeerId: "a".repeat(64),
    onCallSignal: () => undefined,
    peers: [],
    recordPeerVersion: (peerId, version) => versions.set(peerId, version),
  };
}

const knownKey = (peerId: string) => invoke<KnownKeyRow | null>("db_get_known_key", { peerId });
const exchange = (keys: KeyTrust, from: string, x25519PublicKey: string, signature: string) =>
  keys.handleKeyExchange(context(), from, { type: "key-exchange", x25519PublicKey, signature });

describe("key exchange and trust on first use", () => {
  it("pins the first key, warns once for a different one, and trusts it after acknowledging", async () => {
    const peer = await bob();
    const keys = new KeyTrust();
    const warningsBefore = metrics.get("crypto.key_warnings");
    const versions = new Map<string, string>();
    const learnt: string[] = [];
    keys.onKeyLearnt((peerId) => learnt.push(peerId));
    await keys.handleKeyExchange(context(versions), peer.id, {
      type: "key-exchange",
      x25519PublicKey: peer.x25519,
      signature: await peer.sign(peer.x25519),
      appVersion: "0.4.7",
    });
    expect(keys.getPeerX25519Key(peer.id)).toBe(peer.x25519);
    expect((await knownKey(peer.id))?.x25519Public).toBe(peer.x25519);
    expect(versions.get(peer.id)).toBe("0.4.7");
    expect(keys.keyWarnings.size).toBe(0);
    expect(learnt).toEqual([peer.id]);

    const replaced = "1".repeat(64);
    const signature = await peer.sign(replaced);
    await exchange(keys, peer.id, replaced, signature);
    await exchange(keys, peer.id, replaced, signature); // the same change on a second link
    // Used at once, but the pinned key stays until the user acknowledges.
    expect(keys.getPeerX25519Key(peer.id)).toBe(replaced);
    expect(keys.keyWarnings.get(peer.id)).toEqual({ oldKey: peer.x25519, newKey: replaced });
    expect((await knownKey(peer.id))?.x25519Public).toBe(peer.x25519);
    expect(metrics.get("crypto.key_warnings") - warningsBefore).toBe(1);

    await keys.dismissKeyWarning(peer.id);
    expect((await knownKey(peer.id))?.x25519Public).toBe(replaced);
    await exchange(keys, peer.id, replaced, signature);
    expect(keys.keyWarnings.size).toBe(0);
    expect(metrics.get("crypto.key_warnings") - warningsBefore).toBe(1);
  });

  it("rejects and counts a key whose signature was made over another key", async () => {
    const peer = await bob();
    const keys = new KeyTrust();
    const rejectedBefore = metrics.get("crypto.key_exchange_rejected");
    const versionBefore = keys.peerKeyVersion;
    const learnt: string[] = [];
    keys.onKeyLearnt((peerId) => learnt.push(peerId));
    await exchange(keys, peer.id, "2".repeat(64), await peer.sign(peer.x25519));
    expect(learnt).toEqual([]);
    expect(keys.getPeerX25519Key(peer.id)).toBeNull();
    expect(keys.peerKeyVersion).toBe(versionBefore);
    expect(await knownKey(peer.id)).toBeNull();
    expect(metrics.get("crypto.key_exchange_rejected") - rejectedBefore).toBe(1);
  });
});

describe("identity rotation", () => {
  it("records a signed rotation, and the new identity's first exchange warns exactly once", async () => {
    const peer = await bob();
    const keys = new KeyTrust();
    await exchange(keys, peer.id, peer.x25519, await peer.sign(peer.x25519));
    const rotation = await invoke<{ old_public_key: string; new_public_key: string; signature: string }>("rotate_identity", {
      currentPassword: "password1",
      newUsername: "bob2",
      newPassword: "password2",
    });
    const announced = {
      type: "key-rotated" as const,
      oldPublicKey: rotation.old_public_key,
      newPublicKey: rotation.new_public_key,
      signature: rotation.signature,
    };
    const rejectedBefore = metrics.get("crypto.key_exchange_rejected");
    await keys.handleKeyRotated(context(), peer.id, { ...announced, newPublicKey: "3".repeat(64) });
    expect(keys.keyRotations).toEqual([]);
    expect(metrics.get("crypto.key_exchange_rejected") - rejectedBefore).toBe(1);

    await keys.handleKeyRotated(context(), peer.id, announced);
    const newId = rotation.new_public_key;
    expect(keys.keyRotations.map(({ oldPeerId, newPeerId }) => ({ oldPeerId, newPeerId }))).toEqual([{ oldPeerId: peer.id, newPeerId: newId }]);
    expect((await knownKey(newId))?.x25519Public).toBe(peer.x25519);

    const newX25519 = await invoke<string>("get_x25519_public_key");
    const newSignature = await peer.sign(newX25519);
    await exchange(keys, newId, newX25519, newSignature);
    expect(keys.keyWarnings.get(newId)).toEqual({ oldKey: peer.x25519, newKey: newX25519 });
    await keys.dismissKeyWarning(newId);
    await exchange(keys, newId, newX25519, newSignature);
    expect(keys.keyWarnings.size).toBe(0);

    keys.dismissKeyRotation(peer.id);
    expect(keys.keyRotations).toEqual([]);
  });

  it("stands in a placeholder when the old identity's key was never seen", async () => {
    const peer = await bob();
    const keys = new KeyTrust();
    const rotation = await invoke<{ new_public_key: string; signature: string }>("rotate_identity", {
      currentPassword: "password1",
      newUsername: "bob3",
      newPassword: "password2",
    });
    await keys.handleKeyRotated(context(), peer.id, {
      type: "key-rotated",
      oldPublicKey: peer.id,
      newPublicKey: rotation.new_public_key,
      signature: rotation.signature,
    });
    expect((await knownKey(rotation.new_public_key))?.x25519Public).toBe(PENDING_KEY_EXCHANGE);
    // After a restart the stand-in is still no key to encrypt for.
    const restarted = new KeyTrust();
    await restarted.loadKnownKeys();
    expect(restarted.getPeerX25519Key(rotation.new_public_key)).toBeNull();
  });
});
