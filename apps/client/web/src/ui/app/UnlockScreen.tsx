import { useEffect, useState, type FormEvent } from "react";
import { useLocation, useNavigate } from "react-router";
import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";

function explanation(migrate: boolean, askUsername: boolean): string {
  if (migrate) return "Set a password to encrypt your identity key. You'll need this password each time you launch.";
  if (askUsername) return "Enter your username and password. Same credentials on any device = same identity.";
  return "Enter your password to unlock your identity.";
}

export function UnlockScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const migrate = (location.state as { migrate?: boolean } | null)?.migrate === true;
  const [askUsername, setAskUsername] = useState(false);
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let gone = false;
    void invoke<boolean>("has_stored_username").then((stored) => {
      if (!gone) setAskUsername(!stored);
    });
    return () => {
      gone = true;
    };
  }, []);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const name = username.trim();
    if (askUsername && name.length === 0) {
      setError("Username cannot be empty");
      return;
    }
    if (password.length === 0) {
      setError("Password cannot be empty");
      return;
    }
    setError("");
    setBusy(true);
    try {
      await invoke(migrate ? "migrate_identity" : "unlock_identity", {
        password,
        username: askUsername ? name : null,
      });
      void navigate("/");
    } catch (reason) {
      // The host's own sentence could tell which of the two was wrong; show neither.
      log.app.warn("unlock failed", reason);
      setError(askUsername ? "Wrong username or password" : "Wrong password");
      setBusy(false);
    }
  }

  const idleLabel = migrate ? "Encrypt & Unlock" : "Unlock";
  const busyLabel = migrate ? "Encrypting..." : "Unlocking...";
  return (
    <main className="gate-screen">
      <div className="gate-card">
        <h1>quorvale</h1>
        <p className="tagline">{explanation(migrate, askUsername)}</p>
        <form onSubmit={(event) => void submit(event)} noValidate>
          {askUsername && (
            <label>
              Username
              <input
                name="username"
                autoComplete="username"
                value={username}
                onChange={(event) => setUsername(event.target.value)}
              />
            </label>
          )}
          <label>
            Password
            <input
              name="password"
              type="password"
              autoComplete="current-password"
              autoFocus
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>
          {error && (
            <p className="error" role="alert">
              {error}
            </p>
          )}
          <button type="submit" className="primary" disabled={busy}>
            {busy ? busyLabel : idleLabel}
          </button>
        </form>
      </div>
    </main>
  );
}
