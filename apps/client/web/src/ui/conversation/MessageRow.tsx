import { Lock, Pencil, Reply, RotateCw, SmilePlus, Trash2 } from "lucide-react";
import { memo, type FormEvent } from "react";
import { MAX_MESSAGE_LENGTH } from "../../engine/direct-messages";
import type { ChatMessage, MessageStatus } from "../../engine/message-store";
import { MESSAGE_TYPE_FILE_OFFER } from "../../network/protocol/chat-message";
import { PeerAvatar } from "../sidebar/PeerAvatar";
import { IconButton } from "./IconButton";
import { MessageMarkup } from "./MessageMarkup";
import type { ReactionChip } from "./reaction-chips";
import { StatusMark } from "./StatusMark";

const QUICK_REACTIONS = ["👍", "❤️", "😂", "😮", "😢", "🎉"] as const;
const QUOTE_LENGTH = 80;

/** What a row may ask of its conversation; one stable object for all rows. */
export interface MessageRowActions {
  startEdit: (message: ChatMessage) => void;
  cancelEdit: () => void;
  changeEditText: (text: string) => void;
  saveEdit: (messageId: string, text: string) => void;
  reply: (message: ChatMessage) => void;
  remove: (messageId: string) => void;
  /** Only where a failed message can be sent again. */
  retry?: (messageId: string) => void;
  togglePicker: (messageId: string) => void;
  react: (messageId: string, emoji: string) => void;
}

export interface MessageRowProps {
  /** With a readable body. */
  message: ChatMessage;
  own: boolean;
  label: string;
  status?: MessageStatus;
  quoted?: ChatMessage;
  quotedLabel?: string;
  highlight: string;
  /** The text of the edit field while this row is being edited, else null. */
  editText: string | null;
  pickerOpen: boolean;
  reactions: readonly ReactionChip[];
  actions: MessageRowActions;
}

export const shortened = (text: string, length: number) => (text.length > length ? `${text.slice(0, length)}...` : text);
export const clockTime = (time: number) => new Date(time).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

function EditForm({ id, text, actions }: { id: string; text: string; actions: MessageRowActions }) {
  const save = (event: FormEvent) => {
    event.preventDefault();
    actions.saveEdit(id, text);
  };
  return (
    <form className="edit-form" onSubmit={save}>
      <input
        aria-label="Edit message"
        value={text}
        // The same bound as a new message: a longer edit would be refused without a word.
        maxLength={MAX_MESSAGE_LENGTH}
        autoFocus
        onChange={(event) => actions.changeEditText(event.target.value)}
        onKeyDown={(event) => event.key === "Escape" && actions.cancelEdit()}
      />
      <button type="submit" className="small accent">
        save
      </button>
      <button type="button" className="small" onClick={actions.cancelEdit}>
        cancel
      </button>
    </form>
  );
}

function RowActions({ message, own, actions }: { message: ChatMessage; own: boolean; actions: MessageRowActions }) {
  return (
    <span className="message-actions">
      <IconButton label="React to message" onClick={() => actions.togglePicker(message.id)}>
        <SmilePlus size={15} />
      </IconButton>
      <IconButton label="Reply to message" onClick={() => actions.reply(message)}>
        <Reply size={15} />
      </IconButton>
      {own && message.messageType !== MESSAGE_TYPE_FILE_OFFER && (
        <IconButton label="Edit message" onClick={() => actions.startEdit(message)}>
          <Pencil size={15} />
        </IconButton>
      )}
      {own && (
        <IconButton label="Delete message" className="danger" onClick={() => actions.remove(message.id)}>
          <Trash2 size={15} />
        </IconButton>
      )}
    </span>
  );
}

/** One message: quote, head, body or edit form, status, reaction picker and chips. */
export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { message, own, label, status, quoted, quotedLabel, highlight, editText, pickerOpen, reactions, actions } = props;
  const classes = ["message-row", own ? "own" : "", status === "queued" ? "queued" : ""].filter(Boolean).join(" ");
  return (
    <article id={`msg-${message.id}`} className={classes}>
      {quoted && (
        <div className="quote">
          <span className="quote-label">{quotedLabel}</span>
          {": "}
          {/* Isolated, so that direction marks in a peer's text cannot reorder what surrounds it. */}
          <bdi>{shortened(quoted.body, QUOTE_LENGTH)}</bdi>
        </div>
      )}
      <div className="message-head">
        <PeerAvatar peerId={message.senderPeerId} size={20} />
        <span className="sender">{label}</span>
        <time dateTime={new Date(message.timestamp).toISOString()}>{clockTime(message.timestamp)}</time>
        {message.encrypted && (
          <Lock className="encrypted-mark" size={11} role="img" aria-label="encrypted">
            <title>End-to-end encrypted</title>
          </Lock>
        )}
        <RowActions message={message} own={own} actions={actions} />
      </div>
      {editText !== null ? (
        <EditForm id={message.id} text={editText} actions={actions} />
      ) : (
        <div className="message-body">
          <MessageMarkup body={message.body} highlight={highlight} />
          {message.edited && (
            <span className="edited" title={message.editedAt ? `Edited ${clockTime(message.editedAt)}` : "Edited"}>
              (edited)
            </span>
          )}
          {own && status && <StatusMark status={status} />}
          {own && status === "failed" && actions.retry && (
            <IconButton label="Retry sending message" onClick={() => actions.retry!(message.id)}>
              <RotateCw size={14} />
            </IconButton>
          )}
        </div>
      )}
      {pickerOpen && (
        <div className="reaction-picker">
          {QUICK_REACTIONS.map((emoji) => (
            <button
              key={emoji}
              type="button"
              aria-label={`React with ${emoji}`}
              onClick={() => {
                actions.react(message.id, emoji);
                actions.togglePicker(message.id);
              }}
            >
              {emoji}
            </button>
          ))}
        </div>
      )}
      {reactions.length > 0 && (
        <div className="reactions">
          {reactions.map((chip) => (
            <button
              key={chip.emoji}
              type="button"
              className={chip.mine ? "reaction-chip mine" : "reaction-chip"}
              aria-label={`${chip.emoji} reaction (${chip.count})`}
              aria-pressed={chip.mine}
              onClick={() => actions.react(message.id, chip.emoji)}
            >
              {chip.emoji} <span className="count">{chip.count}</span>
            </button>
          ))}
        </div>
      )}
    </article>
  );
});
