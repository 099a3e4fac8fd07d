import { useEffect, useMemo, useRef, useState } from "react";
import { keyTrust } from "../../engine/contacts";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { startDecryption, type DecryptedCopy } from "./decryption-plan";
import { useChanges } from "./useChanges";

const keyOf = (peerId: string) => keyTrust.getPeerX25519Key(peerId);

/** Until the first decryption lands: what the plaintext cache already holds, ciphertext elsewhere. */
export function withCachedPlaintexts(source: readonly ChatMessage[]): readonly ChatMessage[] {
  return source.map((row) => {
    const plaintext = row.encrypted ? messageStore.cachedPlaintext(row) : undefined;
    return plaintext === undefined ? row : { ...row, body: plaintext };
  });
}

/** Sealed rows decrypted first: the newest, more than a window of the list shows. */
export const FIRST_ROWS = 300;
/**
 * Then the older sealed rows, newest first, in parts this long so that a change stops them soon. They
 * wait while the stored history loads: its end changes the conversation, which starts them again.
 */
const LATER_PART_ROWS = 2000;
/** Older rows opened meanwhile are shown at most this often: each showing redraws the whole copy. */
const LATER_SHOW_MS = 500;

/** The sealed indexes (oldest first) in the order they are decrypted: the newest part first. */
function newestFirst(sealed: readonly number[]): number[][] {
  const parts = [sealed.slice(-FIRST_ROWS)];
  for (let end = sealed.length - FIRST_ROWS; end > 0; end -= LATER_PART_ROWS) {
    parts.push(sealed.slice(Math.max(0, end - LATER_PART_ROWS), end));
  }
  return parts;
}

/**
 * The direct conversation with the local user as it is shown: the newest sealed rows are decrypted
 * at once, the older ones after them, and rows already readable in the last copy are kept. A result
 * that arrives after the conversation or the known keys changed is dropped; the next run covers it.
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
    if (!encrypted) {
      applied.current = { source, keyVersion, rows: source };
      return;
    }
    const { rows, sealed } = startDecryption(applied.current, source, keyVersion, (row) => messageStore.cachedPlaintext(row));
    let shownAt = 0;
    const apply = () => {
      applied.current = { source, keyVersion, rows: [...rows] };
      setCopy(applied.current);
      shownAt = performance.now();
    };
    if (sealed.length === 0) {
      apply();
      return;
    }
    let current = true;
    void (async () => {
      const parts = newestFirst(sealed);
      for (const [number, part] of parts.entries()) {
        if (number > 0 && messageStore.loadingHistory) return;
        const opened = await messageStore.decryptMessages(localPeerId, part.map((index) => source[index]!), keyOf);
        if (!current) return;
        part.forEach((index, position) => (rows[index] = opened[position]!));
        if (number === 0 || number === parts.length - 1 || performance.now() - shownAt >= LATER_SHOW_MS) apply();
      }
    })();
    return () => {
      current = false;
    };
  }, [localPeerId, source, keyVersion, encrypted]);

  if (!encrypted) return source;
  return copy?.rows ?? firstGlance ?? source;
}
