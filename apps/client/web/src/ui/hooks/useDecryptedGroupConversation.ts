import { useEffect, useMemo, useState } from "react";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { runWhenIdle } from "../../lib/run-when-idle";
import { useGroupMessages } from "./GroupsProvider";
import { useChanges } from "./useChanges";

/**
 * A group conversation as it is shown: sealed rows opened with the group's current key at an idle moment
 * (the store caches what was opened). Each stored record keeps one readable copy, so a message coming in
 * leaves every other row the same object and the memoised rows are not drawn again; only records not yet
 * opened, or not tried with the current key, go to the host.
 */
export function useDecryptedGroupConversation(groupId: string): readonly ChatMessage[] {
  const api = useGroupMessages();
  useChanges(messageStore.messagesChanged, api.store.changes);
  const source = messageStore.getGroupConversation(groupId);
  const key = api.store.getGroupKey(groupId);
  const [copies] = useState(() => new WeakMap<ChatMessage, ChatMessage>());
  // Records tried with the current key: one that stayed sealed waits for another key.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- a new key starts a new set
  const tried = useMemo(() => new WeakSet<ChatMessage>(), [key]);
  const [opened, setOpened] = useState(0);

  // eslint-disable-next-line react-hooks/exhaustive-deps -- newly opened records change the copies, not `source`
  const rows = useMemo(() => source.map((row) => readableCopy(row, copies)), [source, copies, opened]);

  useEffect(() => {
    const sealed = source.filter((row, index) => row.encrypted && rows[index] === row && !tried.has(row));
    if (sealed.length === 0) return;
    let current = true;
    runWhenIdle(() => {
      if (!current) return;
      for (const row of sealed) tried.add(row);
      void api.decryptGroupMessages(groupId, sealed).then(() => {
        if (current) setOpened((count) => count + 1);
      });
    });
    return () => {
      current = false;
    };
  }, [api, groupId, source, rows, tried]);

  return rows;
}

/** The record itself when it needs no opening or cannot be read yet; else its one readable copy. */
function readableCopy(row: ChatMessage, copies: WeakMap<ChatMessage, ChatMessage>): ChatMessage {
  if (!row.encrypted) return row;
  const kept = copies.get(row);
  if (kept) return kept;
  const plaintext = messageStore.cachedPlaintext(row);
  if (plaintext === undefined) return row;
  const copy = { ...row, body: plaintext };
  copies.set(row, copy);
  return copy;
}
