import { keyTrust } from "../../engine/contacts";
import { useChanges } from "../hooks/useChanges";

/** The key-change warning and the announced rotations of one peer, each with its acknowledgement. */
export function KeyBanners({ peerId, name, onVerify }: { peerId: string; name: string; onVerify: () => void }) {
  useChanges(keyTrust.changes);
  const warned = keyTrust.keyWarnings.has(peerId);
  const rotations = keyTrust.keyRotations.filter((rotation) => rotation.oldPeerId === peerId);
  return (
    <>
      {warned && (
        <div className="banner warning" role="alert">
          <span>{`${name}'s encryption key has changed`}</span>
          <button type="button" className="small" onClick={onVerify}>
            verify
          </button>
          <button type="button" className="small" onClick={() => void keyTrust.dismissKeyWarning(peerId)}>
            acknowledge
          </button>
        </div>
      )}
      {rotations.map((rotation) => (
        <div key={`${rotation.newPeerId}-${rotation.timestamp}`} className="banner">
          <span>{`${name} rotated their identity keys (new ID: ${rotation.newPeerId.slice(0, 8)}...)`}</span>
          <button type="button" className="small" onClick={() => keyTrust.dismissKeyRotation(peerId)}>
            acknowledge
          </button>
        </div>
      ))}
    </>
  );
}
