import { Check, Copy } from "lucide-react";
import { useCopied } from "./useCopied";

/** Shown to a new user with nobody around yet: how to get the first contact. */
export function Welcome({ peerId }: { peerId: string }) {
  const [copied, copy] = useCopied(peerId);
  return (
    <section className="welcome">
      <h3>Welcome to quorvale</h3>
      <p>You haven&apos;t added any contacts yet. Share your peer ID to get started.</p>
      <div className="peer-id-box">
        <span className="muted">Your Peer ID:</span>
        <span className="mono">{`${peerId.slice(0, 16)}...`}</span>
        <button
          type="button"
          className="icon"
          aria-label={copied ? "Copied!" : "Copy full peer ID"}
          title={copied ? "Copied!" : "Copy full peer ID"}
          onClick={copy}
        >
          {copied ? <Check size={14} /> : <Copy size={14} />}
        </button>
      </div>
      <p className="muted">Share this with friends to connect</p>
      <p>To add contacts:</p>
      <ol>
        <li>1. Click the + button above</li>
        <li>2. Enter their peer ID</li>
        <li>3. Send a contact request</li>
      </ol>
    </section>
  );
}
