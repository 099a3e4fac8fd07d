import type { IdentityInfo } from "../../network/network-layer";
import { useCopied } from "../sidebar/useCopied";
import { SettingsSection } from "./SettingsSection";

export function IdentitySection({ identity }: { identity: IdentityInfo }) {
  const [copied, copy] = useCopied(identity.public_key);
  return (
    <SettingsSection title="Identity">
      <p>
        <span className="muted">Fingerprint </span>
        <span className="mono">{identity.fingerprint}</span>
      </p>
      <p className="mono small" data-testid="public-key">
        {identity.public_key}
      </p>
      <button type="button" onClick={copy}>
        {copied ? "Copied" : "Copy"}
      </button>
    </SettingsSection>
  );
}
