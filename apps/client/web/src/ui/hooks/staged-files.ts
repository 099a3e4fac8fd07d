import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";

export interface StagedFile {
  path: string;
  /** The last segment of the path. */
  name: string;
}

/** More than anyone sends at once; a runaway caller cannot grow the list without end. */
export const MAX_STAGED_FILES = 100;

const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** Files chosen but not yet offered, by peer: a conversation left and opened again still has them. */
export class StagedFiles {
  readonly changes = new ChangeNotifier();
  private readonly byPeer = new Map<string, readonly StagedFile[]>();

  of(peerId: string): readonly StagedFile[] {
    return this.byPeer.get(peerId) ?? [];
  }

  /** Adds paths not staged yet, in order. */
  add(peerId: string, paths: readonly string[]): void {
    const files = [...this.of(peerId)];
    for (const path of paths) {
      if (typeof path !== "string" || path === "" || files.some((file) => file.path === path)) continue;
      if (files.length >= MAX_STAGED_FILES) break;
      files.push({ path, name: nameOf(path) });
    }
    this.set(peerId, files);
  }

  remove(peerId: string, path: string): void {
    this.set(
      peerId,
      this.of(peerId).filter((file) => file.path !== path),
    );
  }

  /** Empties the peer's staging and hands back what it held. */
  take(peerId: string): readonly StagedFile[] {
    const files = this.of(peerId);
    this.set(peerId, []);
    return files;
  }

  private set(peerId: string, files: readonly StagedFile[]): void {
    if (files.length === 0) this.byPeer.delete(peerId);
    else this.byPeer.set(peerId, files);
    this.changes.notify();
  }
}

export const stagedFiles = new StagedFiles();

/** The host's file chooser, several files at once; a cancel stages nothing. */
export async function chooseFilesToStage(peerId: string, staging: StagedFiles = stagedFiles): Promise<void> {
  try {
    const chosen = await invoke<string[] | null>("plugin:dialog|open", { options: { multiple: true } });
    if (Array.isArray(chosen)) staging.add(peerId, chosen);
  } catch (error) {
    log.file.warn("failed to stage files:", error);
  }
}
