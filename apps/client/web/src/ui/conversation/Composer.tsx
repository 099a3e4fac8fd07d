import { Paperclip, SendHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { MAX_MESSAGE_LENGTH } from "../../engine/direct-messages";
import { IconButton } from "./IconButton";

/** Past this length the composer shows how much room is left. */
const COUNTER_FROM = 4500;
const MAX_HEIGHT_PX = 150;
/** Typing is reported as over after this long without a change. */
export const TYPING_IDLE_MS = 2000;

function fitHeight(field: HTMLTextAreaElement): void {
  field.style.height = "auto";
  field.style.height = `${Math.min(field.scrollHeight, MAX_HEIGHT_PX)}px`;
}

const noTyping = () => undefined;

/**
 * The text field of a conversation: Enter sends, Shift+Enter breaks the line; reports typing while it
 * has text, where the conversation shows typing.
 */
export function Composer({
  name,
  inputRef,
  onSend,
  onTyping = noTyping,
  onAttach,
  sendText,
}: {
  name: string;
  /** The view focuses the field through it, for instance when a reply is started. */
  inputRef: RefObject<HTMLTextAreaElement | null>;
  onSend: (text: string) => void;
  onTyping?: (typing: boolean) => void;
  /** Where files can be sent: opens the chooser. */
  onAttach?: () => void;
  /** A worded send button in place of the icon. */
  sendText?: string;
}) {
  const [text, setText] = useState("");
  const typingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTypingTimer = () => {
    if (typingTimer.current !== null) clearTimeout(typingTimer.current);
    typingTimer.current = null;
  };
  // Leaving the conversation mid-sentence ends the indicator at the peer at once.
  useEffect(
    () => () => {
      if (typingTimer.current === null) return;
      clearTimeout(typingTimer.current);
      onTyping(false);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the unmount matters
    [],
  );

  const change = (value: string) => {
    setText(value);
    if (inputRef.current) fitHeight(inputRef.current);
    stopTypingTimer();
    if (value.trim() === "") {
      onTyping(false);
      return;
    }
    onTyping(true);
    typingTimer.current = setTimeout(() => {
      typingTimer.current = null;
      onTyping(false);
    }, TYPING_IDLE_MS);
  };

  const send = () => {
    const message = text.trim();
    if (message === "" || message.length > MAX_MESSAGE_LENGTH) return;
    onSend(message);
    setText("");
    if (inputRef.current) inputRef.current.style.height = "auto";
    stopTypingTimer();
    onTyping(false);
  };

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    send();
  };

  return (
    <div className="composer">
      {onAttach && (
        <IconButton label="Attach files" className="attach" onClick={onAttach}>
          <Paperclip size={18} />
        </IconButton>
      )}
      <div className="composer-field">
        <textarea
          ref={inputRef}
          rows={1}
          value={text}
          placeholder={`Message ${name}...`}
          aria-label={`Message ${name}`}
          maxLength={MAX_MESSAGE_LENGTH}
          onChange={(event) => change(event.target.value)}
          onKeyDown={keyDown}
        />
        {text.length > COUNTER_FROM && (
          <span className={text.length >= MAX_MESSAGE_LENGTH ? "char-counter at-limit" : "char-counter"}>
            {`${text.length}/${MAX_MESSAGE_LENGTH}`}
          </span>
        )}
      </div>
      {sendText ? (
        <button type="button" className="send small accent" onClick={send}>
          {sendText}
        </button>
      ) : (
        <IconButton label="Send message" className="send" onClick={send}>
          <SendHorizontal size={18} />
        </IconButton>
      )}
    </div>
  );
}
