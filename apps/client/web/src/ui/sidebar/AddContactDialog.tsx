import { useState } from "react";
import { Modal } from "./Modal";

const PEER_ID = /^[0-9a-f]{64}$/;

/** Peer ids are lower case everywhere; folding here keeps one person from appearing twice. */
export function normalisePeerIdInput(input: string): string {
  return input.trim().toLowerCase();
}

export function AddContactDialog({ onSend, onClose }: { onSend: (peerId: string) => void; onClose: () => void }) {
  const [input, setInput] = useState("");
  const peerId = normalisePeerIdInput(input);
  const invalid = peerId.length > 0 && !PEER_ID.test(peerId);
  const close = () => {
    setInput("");
    onClose();
  };
  return (
    <Modal title="Add Contact" onClose={close}>
      <h2>Add Contact</h2>
      <p className="hint">Enter the peer ID to send a contact request</p>
      <label>
        Peer ID
        <input
          className={invalid ? "invalid mono" : "mono"}
          placeholder="e.g., a1b2c3d4e5f6..."
          value={input}
          autoFocus
          onChange={(event) => setInput(event.target.value)}
        />
      </label>
      <p className={invalid ? "error" : "hint"}>
        {invalid ? "Invalid peer ID format (must be 64 hex characters)" : "The hexadecimal peer ID (public key)"}
      </p>
      <div className="modal-actions">
        <button type="button" onClick={close}>
          Cancel
        </button>
        <button
          type="button"
          className="accent"
          disabled={!PEER_ID.test(peerId)}
          onClick={() => {
            onSend(peerId);
            close();
          }}
        >
          Send Request
        </button>
      </div>
    </Modal>
  );
}
