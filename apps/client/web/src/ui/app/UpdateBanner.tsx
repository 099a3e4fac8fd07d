import { dismissUpdate, installUpdate, updateChecker } from "../../engine/updates";
import { useChanges } from "../hooks/useChanges";
import { useNarrowWindow } from "../hooks/useNarrowWindow";

/** The offer of a newer release; hidden while there is none or the user closed it for this version. */
export function UpdateBanner() {
  useChanges(updateChecker.changes);
  const narrow = useNarrowWindow();
  const { version, dismissed, installing } = updateChecker.state;
  if (version === null || dismissed) return null;
  return (
    <div className={`update-banner ${narrow ? "narrow" : "wide"}`} role="status">
      {installing ? (
        <span>Installing...</span>
      ) : (
        <>
          <span>{`v${version} available`}</span>
          <button type="button" onClick={() => void installUpdate()}>
            Update
          </button>
          <button type="button" aria-label="Dismiss update notification" title="Dismiss update notification" onClick={dismissUpdate}>
            ×
          </button>
        </>
      )}
    </div>
  );
}
