import { useState } from "react";
import { UpdatesSectionModel } from "../../engine/updates";
import { useChanges } from "../hooks/useChanges";
import { SettingsSection } from "./SettingsSection";

/** The manual check: each state with its one way on. */
export function UpdatesSection({ model: given }: { model?: UpdatesSectionModel }) {
  const [model] = useState(() => given ?? new UpdatesSectionModel());
  useChanges(model.changes);
  const state = model.state;
  const check = () => void model.check();
  let body;
  switch (state.status) {
    case "idle":
      body = (
        <button type="button" onClick={check}>
          Check for updates
        </button>
      );
      break;
    case "checking":
      body = <p className="muted">Checking...</p>;
      break;
    case "up-to-date":
      body = (
        <>
          <p>You're on the latest version</p>
          <button type="button" onClick={check}>
            Check again
          </button>
        </>
      );
      break;
    case "available":
      body = (
        <>
          <p>
            Update available: <strong>{state.version}</strong>
          </p>
          <button type="button" onClick={() => void model.downloadAndInstall()}>
            Download and install
          </button>
        </>
      );
      break;
    case "downloading":
      body = <p className="muted">Downloading update...</p>;
      break;
    case "error":
      body = (
        <>
          <p className="error">{state.message}</p>
          <button type="button" onClick={check}>
            Retry
          </button>
        </>
      );
      break;
  }
  return <SettingsSection title="Updates">{body}</SettingsSection>;
}
