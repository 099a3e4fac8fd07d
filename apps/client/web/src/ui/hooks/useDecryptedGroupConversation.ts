import { useEffect, useMemo, useState } from "react";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { runWhenIdle } from "../../lib/run-when-idle";
import { useGroupMessages } from "./GroupsProvider";
import { useChanges } from "./useChanges";
import { withCachedPlaintexts } from "./useDecryptedConversation";

/**
 * A group conversation as it is shown: every sealed row opened with the group's current key at an idle
 * moment (the store caches what was opened). A result that arrives after the rows or the key changed is dropped.
 */
export function useDecryptedGroupConversation(groupId: string): readonly ChatMessage[] {
  const api = useGroupMessages();
  useChanges(messageStore.messagesChanged, api.store.changes);
  const source = messageStore.getGroupConversation(groupId);
  const key = api.store.getGroupKey(groupId);
  const [opened, setOpened] = useState<{ source: readonly ChatMessage[]; rows: ChatMessage[] } | null>(null);
  const encrypted = useMemo(() => source.some((row) => row.encrypted), [source]);

  useEffect(() => {
    if (!encrypted) return;
    let current = true;
    runWhenIdle(() => {
      if (!current) return;
      void api.decryptGroupMessages(groupId, source).then((rows) => {
        if (current) setOpened({ source, rows });
      });
    });
    return () => {
      current = false;
    };
  }, [api, groupId, source, key, encrypted]);

  const firstGlance = useMemo(() => (encrypted ? withCachedPlaintexts(source) : source), [encrypted, source]);

  return opened?.source === source ? opened.rows : firstGlance;
}
