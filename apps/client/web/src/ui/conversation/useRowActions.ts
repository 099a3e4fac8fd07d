import { useMemo, useRef, useState } from "react";
import type { ChatMessage } from "../../engine/message-store";
import type { MessageRowActions } from "./MessageRow";

/** What a conversation does with one of its messages; a new object only when the conversation changes. */
export interface RowOperations {
  edit: (messageId: string, text: string) => void;
  remove: (messageId: string) => void;
  react: (messageId: string, emoji: string) => void;
  /** Only where a failed message can be sent again. */
  retry?: (messageId: string) => void;
}

/** The rows' shared state (reply target, edit, open picker) and the one actions object the rows call. */
export function useRowActions(operations: RowOperations) {
  const [replyTo, setReplyTo] = useState<ChatMessage | null>(null);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [pickerId, setPickerId] = useState<string | null>(null);
  const composerRef = useRef<HTMLTextAreaElement>(null);

  const actions = useMemo<MessageRowActions>(
    () => ({
      startEdit: (message) => setEditing({ id: message.id, text: message.body }),
      cancelEdit: () => setEditing(null),
      changeEditText: (text) => setEditing((edit) => edit && { ...edit, text }),
      saveEdit: (messageId, text) => {
        const trimmed = text.trim();
        if (trimmed) operations.edit(messageId, trimmed);
        setEditing(null);
      },
      reply: (message) => {
        setReplyTo(message);
        composerRef.current?.focus();
      },
      remove: operations.remove,
      retry: operations.retry,
      togglePicker: (messageId) => setPickerId((open) => (open === messageId ? null : messageId)),
      react: operations.react,
    }),
    [operations],
  );
  return { replyTo, setReplyTo, editing, pickerId, composerRef, actions };
}
