import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { useRealHostPerFile } from "../../bridge/test-host";
import { listDirFiles } from "./dir-listing";
import { TransferHost } from "./transfer-host";

useRealHostPerFile();

let dir = "";
afterEach(() => rmSync(dir, { recursive: true, force: true }));

it("names every file under a directory by its path inside it, folders themselves left out", async () => {
  dir = mkdtempSync(join(tmpdir(), "quorvale-dir-offer-"));
  mkdirSync(join(dir, "a", "b"), { recursive: true });
  mkdirSync(join(dir, "empty"));
  writeFileSync(join(dir, "top.txt"), "1");
  writeFileSync(join(dir, "a", "mid.txt"), "22");
  writeFileSync(join(dir, "a", "b", "top.txt"), "333");

  const files = await listDirFiles(new TransferHost(), dir);
  const byName = files.map(({ name, path, size }) => [name, path, size]).sort();
  expect(byName).toEqual([
    ["a/b/top.txt", join(dir, "a", "b", "top.txt"), 3],
    ["a/mid.txt", join(dir, "a", "mid.txt"), 2],
    ["top.txt", join(dir, "top.txt"), 1],
  ]);
});
