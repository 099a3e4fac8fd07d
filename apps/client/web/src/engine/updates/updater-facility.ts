import { invoke } from "../../bridge/invoke";
import { isRecord } from "../../network/protocol/fields";

/** A newer release, as the host's updater describes it. */
export interface ReleaseInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

/** A release the last check offered, and the one step that downloads, verifies and installs it. */
export interface AvailableUpdate extends ReleaseInfo {
  downloadAndInstall(): Promise<void>;
}

// The description comes from a release server: version texts are short and plain, notes are bounded.
const VERSION_TEXT = /^[0-9A-Za-z.+-]{1,64}$/;
const MAX_TEXT_LENGTH = 16_384;

const optionalText = (value: unknown): value is string | null =>
  value === null || value === undefined || (typeof value === "string" && value.length <= MAX_TEXT_LENGTH);

function readRelease(value: unknown): ReleaseInfo | null {
  if (!isRecord(value)) return null;
  const { version, currentVersion, date, body } = value;
  if (typeof version !== "string" || !VERSION_TEXT.test(version)) return null;
  if (typeof currentVersion !== "string" || !VERSION_TEXT.test(currentVersion)) return null;
  if (!optionalText(date) || !optionalText(body)) return null;
  return { version, currentVersion, date: date ?? null, body: body ?? null };
}

/** Asks the host for a newer release: none, or the release. Rejects with the updater's error sentence. */
export async function check(): Promise<AvailableUpdate | null> {
  const found = await invoke<unknown>("plugin:updater|check");
  if (found === null) return null;
  const release = readRelease(found);
  if (!release) throw "The updater gave an unreadable release description";
  return {
    ...release,
    // The host installs only the version its last check offered, after verifying its signature.
    downloadAndInstall: () =>
      invoke<null>("plugin:updater|download_and_install", { version: release.version }).then(() => undefined),
  };
}
