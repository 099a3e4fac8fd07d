import type { TransferHost } from "./transfer-host";
import { MAX_DIR_FILES, type DirFile } from "./transfer-model";

/** Folders deeper than this are not offered; a link loop cannot keep the walk going. */
const MAX_DEPTH = 16;

/**
 * The files under a directory for a directory offer, named by their path inside it ("a/b.txt") so that
 * names stay distinct. Stops at MAX_DIR_FILES files.
 */
export async function listDirFiles(host: TransferHost, dirPath: string): Promise<DirFile[]> {
  const files: DirFile[] = [];
  const walk = async (path: string, prefix: string, depth: number): Promise<void> => {
    for (const entry of await host.list(path)) {
      if (files.length >= MAX_DIR_FILES) return;
      const name = prefix + entry.name;
      if (!entry.is_dir) files.push({ name, path: entry.path, size: entry.size });
      else if (depth < MAX_DEPTH) await walk(entry.path, `${name}/`, depth + 1);
    }
  };
  await walk(dirPath, "", 0);
  return files;
}
