import { Lock } from "lucide-react";

/** The header's "encrypted" mark; its tooltip says how, one line each. */
export function EncryptedBadge({ details }: { details: readonly string[] }) {
  return (
    <span className="encrypted-badge" title={details.join("\n")}>
      <Lock size={11} aria-hidden="true" />
      encrypted
    </span>
  );
}
