import { useState } from "react";
import { BOT_VOICE_STUN_KEY } from "../../engine/calls";
import { readStored, removeStored, writeStored } from "../../lib/web-storage";
import { stunServerError } from "./settings-checks";

/** The STUN server a bot's voice connection uses when the signaling server offers none; empty uses none. */
export function BotVoiceStunField() {
  const [address, setAddress] = useState(() => readStored(BOT_VOICE_STUN_KEY) ?? "");
  const [message, setMessage] = useState<{ error: boolean; text: string } | null>(null);
  const save = () => {
    const trimmed = address.trim();
    const problem = stunServerError(trimmed);
    if (problem) {
      setMessage({ error: true, text: problem });
      return;
    }
    if (trimmed) writeStored(BOT_VOICE_STUN_KEY, trimmed);
    else removeStored(BOT_VOICE_STUN_KEY);
    setAddress(trimmed);
    setMessage({ error: false, text: "Saved" });
  };
  return (
    <form
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      <label>
        Bot voice STUN server (used when the signaling server offers none)
        <span className="row">
          <input
            placeholder="stun:host:port"
            value={address}
            onChange={(event) => {
              setAddress(event.target.value);
              setMessage(null);
            }}
          />
          <button type="submit">Save</button>
        </span>
      </label>
      {message && <p className={message.error ? "error" : "success"}>{message.text}</p>}
    </form>
  );
}
