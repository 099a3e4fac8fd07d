import { Modal } from "./Modal";
import { PeerAvatar } from "./PeerAvatar";
import { safetyNumber } from "./safety-number";

const GROUPS_PER_ROW = 3;

export function SafetyNumberDialog({
  localPeerId,
  remotePeerId,
  remoteName,
  onClose,
}: {
  localPeerId: string;
  remotePeerId: string;
  remoteName: string;
  onClose: () => void;
}) {
  const groups = safetyNumber(localPeerId, remotePeerId);
  const rows = Array.from({ length: Math.ceil(groups.length / GROUPS_PER_ROW) }, (_, i) =>
    groups.slice(i * GROUPS_PER_ROW, (i + 1) * GROUPS_PER_ROW),
  );
  return (
    <Modal title="Safety Number" onClose={onClose}>
      <h2>Safety Number</h2>
      <p className="hint">
        Compare this number with <strong>{remoteName}</strong> using a separate channel (in person, phone, etc). If the
        numbers match, the connection is secure.
      </p>
      <div className="safety-peers">
        <figure>
          <PeerAvatar peerId={localPeerId} size={40} />
          <figcaption>you</figcaption>
        </figure>
        <figure>
          <PeerAvatar peerId={remotePeerId} size={40} />
          <figcaption>{remoteName}</figcaption>
        </figure>
      </div>
      <div className="safety-number mono" data-testid="safety-number">
        {rows.map((row, index) => (
          <div key={index}>{row.join(" ")}</div>
        ))}
      </div>
      <p className="hint">Both peers see the same number for the same conversation.</p>
      <div className="modal-actions">
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
