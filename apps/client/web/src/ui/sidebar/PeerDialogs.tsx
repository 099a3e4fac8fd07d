import type { NetworkApi } from "../hooks/NetworkProvider";
import { usePeople } from "../hooks/usePeople";
import { PeerInfoPanel } from "./PeerInfoPanel";
import { SafetyNumberDialog } from "./SafetyNumberDialog";

export type PeerDialog = { kind: "info" | "safety"; peerId: string } | null;

/** The peer information panel, replaced by the safety number when the user asks to verify. */
export function PeerDialogs({
  dialog,
  network,
  onChange,
}: {
  dialog: PeerDialog;
  network: NetworkApi | null;
  onChange: (dialog: PeerDialog) => void;
}) {
  const people = usePeople(network);
  if (!dialog) return null;
  const close = () => onChange(null);
  if (dialog.kind === "info") {
    return (
      <PeerInfoPanel
        peerId={dialog.peerId}
        people={people}
        onVerify={() => onChange({ kind: "safety", peerId: dialog.peerId })}
        onClose={close}
      />
    );
  }
  if (!network) return null;
  return (
    <SafetyNumberDialog
      localPeerId={network.identity.public_key}
      remotePeerId={dialog.peerId}
      remoteName={people.nameOf(dialog.peerId)}
      onClose={close}
    />
  );
}
