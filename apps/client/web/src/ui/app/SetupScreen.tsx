import { useEffect, useState, type FormEvent, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { invoke } from "../../bridge/invoke";
import { defaultServerUrl } from "../../network/server-config";
import { checkServerHealth, describeOnline, type ServerStatus } from "./server-health";

export const MAX_USERNAME_LENGTH = 50;
export const MIN_PASSWORD_LENGTH = 8;

/** The first failing rule's text, or null when the form may be sent. */
export function setupError(username: string, password: string, confirm: string): string | null {
  const name = username.trim();
  if (name.length === 0) return "Username cannot be empty";
  if (name.length > MAX_USERNAME_LENGTH) return `Username must be ${MAX_USERNAME_LENGTH} characters or fewer`;
  if (password.length < MIN_PASSWORD_LENGTH) return `Password must be at least ${MIN_PASSWORD_LENGTH} characters`;
  if (password !== confirm) return "Passwords do not match";
  return null;
}

function ServerStatusLine({ status }: { status: ServerStatus }) {
  if (status.state === "online") {
    return (
      <p className="server-status" data-state="online">
        <span className="dot dot-online" /> {describeOnline(status.nodes, status.peers)}
      </p>
    );
  }
  if (status.state === "connecting") {
    return (
      <p className="server-status" data-state="connecting">
        <span className="dot dot-connecting" /> connecting...
      </p>
    );
  }
  return (
    <p className="server-status" data-state="offline">
      <span className="dot dot-offline" /> offline
    </p>
  );
}

function Landing({ onEnter }: { onEnter: () => void }) {
  return (
    <>
      <ul className="points">
        <li>End-to-end encrypted messaging</li>
        <li>Direct peer-to-peer — no servers store your data</li>
        <li>Your username + password generate your cryptographic identity</li>
        <li>Same credentials = same identity on any device</li>
      </ul>
      <button type="button" className="primary" onClick={onEnter}>
        Enter
      </button>
    </>
  );
}

export function SetupScreen() {
  const navigate = useNavigate();
  const [view, setView] = useState<"landing" | "form">("landing");
  const [status, setStatus] = useState<ServerStatus>({ state: "connecting" });
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    const abort = new AbortController();
    void checkServerHealth(defaultServerUrl(), abort.signal).then((result) => {
      if (!abort.signal.aborted) setStatus(result);
    });
    return () => abort.abort();
  }, []);

  const missing = MIN_PASSWORD_LENGTH - password.length;
  const disabled =
    busy || username.trim().length === 0 || password.length < MIN_PASSWORD_LENGTH || password !== confirm;

  async function submit(event: FormEvent | KeyboardEvent) {
    event.preventDefault();
    if (busy) return;
    const problem = setupError(username, password, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setError("");
    setBusy(true);
    const name = username.trim();
    try {
      await invoke("setup_identity", { username: name, password, displayName: name });
      void navigate("/");
    } catch (reason) {
      setError(String(reason));
      setBusy(false);
    }
  }

  return (
    <main className="gate-screen">
      <div className="gate-card">
        <h1>quorvale</h1>
        <p className="tagline">Peer to peer comms system</p>
        {view === "landing" ? (
          <Landing onEnter={() => setView("form")} />
        ) : (
          // Enter runs the checks even while the button is disabled, so the rule that failed is shown.
          <form onSubmit={(event) => void submit(event)} onKeyDown={(event) => event.key === "Enter" && void submit(event)} noValidate>
            <ServerStatusLine status={status} />
            <label>
              Username
              <input
                name="username"
                autoComplete="username"
                maxLength={MAX_USERNAME_LENGTH}
                value={username}
                onChange={(event) => setUsername(event.target.value)}
              />
            </label>
            <label>
              Password (min 8 characters)
              <input
                name="password"
                type="password"
                autoComplete="new-password"
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
            </label>
            <label>
              Confirm password
              <input
                name="confirm"
                type="password"
                autoComplete="new-password"
                value={confirm}
                onChange={(event) => setConfirm(event.target.value)}
              />
            </label>
            {password.length > 0 && missing > 0 && (
              <p className="hint">{`Password must be at least ${MIN_PASSWORD_LENGTH} characters (${missing} more needed)`}</p>
            )}
            {error && (
              <p className="error" role="alert">
                {error}
              </p>
            )}
            <button type="submit" className="primary" disabled={disabled}>
              {busy ? "Deriving identity..." : "Create Identity"}
            </button>
            <p className="note">
              Your username and password derive your keypair. Remember them to recover your identity on any device.
            </p>
          </form>
        )}
      </div>
    </main>
  );
}
