import { useCallback, useEffect, useMemo, useState } from "react";
import { log } from "../../diagnostics/logger";
import type { GroupRecord } from "../../engine/groups";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { displayText } from "../../lib/display-text";
import { MESSAGE_TYPE_TEXT } from "../../network/protocol/chat-message";
import { useGroupMessages } from "../hooks/GroupsProvider";
import { useNetwork } from "../hooks/NetworkProvider";
import { useChanges } from "../hooks/useChanges";
import { useDecryptedGroupConversation } from "../hooks/useDecryptedGroupConversation";
import { usePeople } from "../hooks/usePeople";
import { Composer } from "./Composer";
import "./conversation.css";
import { GroupHeader } from "./GroupHeader";
import { GroupMembers } from "./GroupMembers";
import { MessageList } from "./MessageList";
import { MessageRow } from "./MessageRow";
import { StableReactionChips } from "./reaction-chips";
import { ReplyBar } from "./ReplyBar";
import { useRowActions, type RowOperations } from "./useRowActions";

const EMPTY_TEXT = "No messages yet. Say something to the group.";

/** A group's conversation: header, member list, messages, reply bar and composer; no retry, typing or attachments. */
export function GroupConversationView({
  group,
  sidebarOpen,
  onOpenSidebar,
  onBack,
}: {
  group: GroupRecord;
  sidebarOpen: boolean;
  onOpenSidebar: () => void;
  onBack: () => void;
}) {
  const groupId = group.id;
  const network = useNetwork();
  const people = usePeople(network);
  const api = useGroupMessages();
  const localPeerId = network?.identity.public_key ?? "";
  const localLabel = displayText(network?.identity.display_name ?? "") || "you";
  const name = displayText(group.name);
  const rows = useDecryptedGroupConversation(groupId);
  useChanges(messageStore.reactionsChanged);
  const drawn = useMemo(() => rows.filter((row) => row.messageType === MESSAGE_TYPE_TEXT), [rows]);
  const byId = useMemo(() => new Map(drawn.map((row) => [row.id, row])), [drawn]);
  const [membersShown, setMembersShown] = useState(false);
  const [chips] = useState(() => new StableReactionChips());

  const operations = useMemo<RowOperations>(
    () => ({
      edit: (messageId, text) => void api.sendGroupEditMessage(groupId, messageId, text),
      remove: (messageId) => api.sendGroupDeleteMessage(groupId, messageId),
      react: (messageId, emoji) => api.sendGroupReaction(groupId, messageId, emoji),
    }),
    [api, groupId],
  );
  const { replyTo, setReplyTo, editing, pickerId, composerRef, actions } = useRowActions(operations);

  const markRead = useCallback(() => {
    messageStore.clearUnread(groupId);
    api.sendGroupReadReceipts(groupId);
  }, [api, groupId]);
  useEffect(() => {
    markRead();
    window.addEventListener("focus", markRead);
    return () => window.removeEventListener("focus", markRead);
  }, [markRead]);

  const clearUnread = useCallback(() => messageStore.clearUnread(groupId), [groupId]);

  const labelOf = (peerId: string) => (peerId === localPeerId ? localLabel : people.nameOf(peerId));
  const renderRow = (message: ChatMessage) => {
    const own = message.senderPeerId === localPeerId;
    const quoted = message.replyTo ? byId.get(message.replyTo) : undefined;
    return (
      <MessageRow
        message={message}
        own={own}
        label={labelOf(message.senderPeerId)}
        status={own ? messageStore.getStatus(message, localPeerId) : undefined}
        quoted={quoted}
        quotedLabel={quoted && labelOf(quoted.senderPeerId)}
        highlight=""
        editText={editing?.id === message.id ? editing.text : null}
        pickerOpen={pickerId === message.id}
        reactions={chips.of(message.id, messageStore.reactionsOf(message.id), localPeerId)}
        actions={actions}
      />
    );
  };

  const send = (text: string) => {
    void api.sendGroupMessage(groupId, text, replyTo?.id);
    setReplyTo(null);
  };
  // Back first: once the group is gone, its id would otherwise be taken for a peer's.
  const leave = () => {
    onBack();
    api.leaveGroup(groupId).catch((error: unknown) => log.app.error("failed to leave group", error));
  };

  return (
    <section className="conversation group-conversation" data-conversation={groupId}>
      <GroupHeader
        name={name}
        memberCount={group.members.length}
        keyKnown={api.store.getGroupKey(groupId) !== undefined}
        sidebarOpen={sidebarOpen}
        onOpenSidebar={onOpenSidebar}
        onToggleMembers={() => setMembersShown((shown) => !shown)}
        onClose={onBack}
      />
      {membersShown && (
        <GroupMembers
          members={group.members}
          localPeerId={localPeerId}
          canRemove={group.creatorPeerId === localPeerId}
          labelOf={labelOf}
          onRemove={(peerId) => void api.removeGroupMember(groupId, peerId)}
          onLeave={leave}
        />
      )}
      <MessageList
        rows={drawn}
        localPeerId={localPeerId}
        emptyText={EMPTY_TEXT}
        renderRow={renderRow}
        onContentWhileStuck={clearUnread}
      />
      {replyTo && (
        <ReplyBar
          label={replyTo.senderPeerId === localPeerId ? "yourself" : labelOf(replyTo.senderPeerId)}
          body={replyTo.body}
          onCancel={() => setReplyTo(null)}
        />
      )}
      <Composer name={name} inputRef={composerRef} onSend={send} sendText="send" />
    </section>
  );
}
