import { useEffect, useMemo, useRef, useState } from "react";
import { keyTrust } from "../../engine/contacts";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { runWhenIdle } from "../../lib/run-when-idle";
import { planDecryption, type DecryptedCopy } from "./decryption-plan";
import { useChanges } from "./useChanges";

const keyOf = (peerId: string) => keyTrust.getPeerX25519Key(peerId);

/** Until the first decryption lands: what the plaintext cache already holds, ciphertext elsewhere. */
export function withCachedPlaintexts(source: readonly ChatMessage[]): readonly ChatMessage[] {
  return source.map((row) => {
    const plaintext = row.encrypted ? messageStore.cachedPlaintext(row) : undefined;
    return plaintext === undefined ? row : { ...row, body: plaintext };
  });
}

/**
 * The direct conversation with the local user as it is shown: bodies decrypted at idle moments, only
 * the appended rows when that is enough. A result that arrives after the conversation changed again is
 * dropped; the next decryption covers it.
 */
export function useDecryptedConversation(localPeerId: string, peerId: string): readonly ChatMessage[] {
  useChanges(messageStore.messagesChanged, keyTrust.changes);
  const source = messageStore.getConversation(localPeerId, peerId);
  const keyVersion = keyTrust.peerKeyVersion;
  const applied = useRef<DecryptedCopy | null>(null);
  const [copy, setCopy] = useState<DecryptedCopy | null>(null);
  const encrypted = useMemo(() => source.some((row) => row.encrypted), [source]);
  const firstGlance = useMemo(() => (copy ? null : withCachedPlaintexts(source)), [copy, source]);

  useEffect(() => {
    const basis = applied.current;
    const plan = planDecryption(basis, source, keyVersion);
    const apply = (rows: readonly ChatMessage[]) => {
      applied.current = { source, keyVersion, rows };
      setCopy(applied.current);
    };
    if (plan.kind === "as-stored") {
      applied.current = { source, keyVersion, rows: source };
      return;
    }
    if (plan.kind === "append" && plan.from === source.length) {
      apply(basis!.rows);
      return;
    }
    let current = true;
    runWhenIdle(() => {
      if (!current) return;
      const work =
        plan.kind === "full"
          ? messageStore.decryptMessages(localPeerId, source, keyOf)
          : messageStore.decryptMessages(localPeerId, source.slice(plan.from), keyOf).then((tail) => [...basis!.rows, ...tail]);
      void work.then((rows) => {
        if (current) apply(rows);
      });
    });
    return () => {
      current = false;
    };
  }, [localPeerId, source, keyVersion]);

  if (!encrypted) return source;
  return copy?.rows ?? firstGlance ?? source;
}
