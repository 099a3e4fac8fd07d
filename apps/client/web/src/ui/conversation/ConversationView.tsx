import { useCallback, useEffect, useMemo, useState } from "react";
import { localProfile } from "../../engine/local-profile";
import { messageStore, type ChatMessage, type MessageStatus } from "../../engine/message-store";
import { displayText } from "../../lib/display-text";
import { MESSAGE_TYPE_FILE_OFFER, MESSAGE_TYPE_TEXT } from "../../network/protocol/chat-message";
import { useDirectMessages, usePeerTyping } from "../hooks/DirectMessagesProvider";
import { useNetwork } from "../hooks/NetworkProvider";
import { useChanges } from "../hooks/useChanges";
import { useDecryptedConversation } from "../hooks/useDecryptedConversation";
import { chooseFilesToStage } from "../hooks/staged-files";
import { CallArea } from "./CallArea";
import { Composer } from "./Composer";
import { ConversationAttachments, FileOfferCard, FilesAfterRows, useOfferBodies, useSharesDirectory } from "./ConversationFiles";
import { ConversationHeader, type DirectConversationProps } from "./ConversationHeader";
import "./conversation.css";
import { KeyBanners } from "./KeyBanners";
import { MessageList } from "./MessageList";
import { MessageRow } from "./MessageRow";
import { StableReactionChips } from "./reaction-chips";
import { GlobalSearchPanel } from "../sidebar/GlobalSearchPanel";
import { ReplyBar } from "./ReplyBar";
import { revealMessage } from "./reveal-message";
import { SearchBar } from "./SearchBar";
import { useFindInConversation } from "./useFindInConversation";
import { useRowActions, type RowOperations } from "./useRowActions";


const EMPTY_TEXT = "No messages yet. Say something.";

function TypingLine({ peerId, name }: { peerId: string; name: string }) {
  const typing = usePeerTyping(peerId);
  return (
    <div className="typing-line" aria-live="polite">
      {typing ? `${name} is typing...` : ""}
    </div>
  );
}

/** A direct message counts as the local user's own once it is clear it is not a note still unsent to self. */
function isOwn(message: ChatMessage, localPeerId: string, status: MessageStatus | undefined): boolean {
  return message.senderPeerId === localPeerId && (message.recipientPeerId !== localPeerId || status !== undefined);
}

/** The one-to-one conversation with a peer: header, banners, find bar, messages, typing line, reply bar and composer. */
export function ConversationView(props: DirectConversationProps) {
  const { peerId, name, onPeerInfo } = props;
  const network = useNetwork();
  const api = useDirectMessages();
  useChanges(localProfile.changes);
  // Stored rows show while the network still starts; sending waits for it.
  const localPeerId = network?.identity.public_key ?? localProfile.peerId;
  const localLabel = displayText(network?.identity.display_name ?? "") || "you";
  const rows = useDecryptedConversation(localPeerId, peerId);
  useChanges(messageStore.reactionsChanged);
  const offers = useOfferBodies(rows);
  const sharesDirectory = useSharesDirectory(peerId);
  // File offers whose body cannot be read are left out, like records of kinds the list does not draw.
  const drawn = useMemo(() => rows.filter((row) => row.messageType === MESSAGE_TYPE_TEXT || offers.has(row.id)), [rows, offers]);
  const byId = useMemo(() => new Map(drawn.map((row) => [row.id, row])), [drawn]);

  const operations = useMemo<RowOperations>(
    () => ({
      edit: (messageId, text) => void api.sendEditMessage(peerId, messageId, text),
      remove: (messageId) => api.sendDeleteMessage(peerId, messageId),
      react: (messageId, emoji) => api.sendReaction(peerId, messageId, emoji),
      retry: (messageId) => api.retryMessage(peerId, messageId),
    }),
    [api, peerId],
  );
  const { replyTo, setReplyTo, editing, pickerId, composerRef, actions } = useRowActions(operations);
  const [chips] = useState(() => new StableReactionChips());
  const find = useFindInConversation(drawn);
  const [searchingAll, setSearchingAll] = useState(false);

  const markRead = useCallback(() => {
    messageStore.clearUnread(peerId);
    api.sendReadReceipts(peerId);
  }, [api, peerId]);
  useEffect(markRead, [markRead]);

  const ownMessage = (message: ChatMessage) => isOwn(message, localPeerId, messageStore.getStatus(message, localPeerId));
  const renderRow = (message: ChatMessage) => {
    const status = messageStore.getStatus(message, localPeerId);
    const own = isOwn(message, localPeerId, status);
    const offer = message.messageType === MESSAGE_TYPE_FILE_OFFER ? offers.get(message.id) : undefined;
    if (offer) return <FileOfferCard message={message} offer={offer} own={own} peerId={peerId} name={name} />;
    const quoted = message.replyTo ? byId.get(message.replyTo) : undefined;
    return (
      <MessageRow
        message={message}
        own={own}
        label={own ? localLabel : name}
        status={own ? status : undefined}
        quoted={quoted}
        quotedLabel={quoted && (ownMessage(quoted) ? localLabel : name)}
        highlight={find.highlight}
        editText={editing?.id === message.id ? editing.text : null}
        pickerOpen={pickerId === message.id}
        reactions={chips.of(message.id, messageStore.reactionsOf(message.id), localPeerId)}
        actions={actions}
      />
    );
  };

  const send = (text: string) => {
    void api.sendChatMessage(peerId, text, replyTo?.id);
    setReplyTo(null);
  };

  return (
    <section className="conversation" data-conversation={peerId}>
      <ConversationHeader
        {...props}
        onFind={find.openBar}
        onSearchAll={() => setSearchingAll(!searchingAll)}
        onClear={() => void messageStore.clearConversation(localPeerId, peerId)}
      />
      {searchingAll && <GlobalSearchPanel onSelect={revealMessage} onClose={() => setSearchingAll(false)} />}
      <CallArea peerId={peerId} name={name} />
      <KeyBanners peerId={peerId} name={name} onVerify={onPeerInfo} />
      {find.open && (
        <SearchBar
          inputRef={find.inputRef}
          query={find.query}
          hits={find.hits}
          current={find.current}
          onQuery={find.changeQuery}
          onStep={find.step}
          onClose={find.closeBar}
        />
      )}
      <MessageList
        rows={find.shown}
        localPeerId={localPeerId}
        emptyText={drawn.length === 0 && !sharesDirectory ? EMPTY_TEXT : undefined}
        focusId={find.focusId}
        renderRow={renderRow}
        onContentWhileStuck={markRead}
        afterRows={<FilesAfterRows peerId={peerId} name={name} offers={offers} />}
      />
      <TypingLine peerId={peerId} name={name} />
      <ConversationAttachments peerId={peerId} />
      {replyTo && (
        <ReplyBar
          label={ownMessage(replyTo) ? "yourself" : name}
          body={replyTo.body}
          onCancel={() => setReplyTo(null)}
        />
      )}
      <Composer
        name={name}
        inputRef={composerRef}
        onSend={send}
        onTyping={(typing) => api.sendTypingIndicator(peerId, typing)}
        onAttach={() => void chooseFilesToStage(peerId)}
      />
    </section>
  );
}
