import { writeFileSync } from "node:fs";
import type { PipePage } from "../e2e/support/pipe-browser";

export interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number };
  children?: number[];
}

/** A DevTools CPU profile: the call tree, and which node each sample hit with the time since the one before (µs). */
export interface CpuProfile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
}

/** Starts sampling the page's main thread every `intervalUs`; the returned call stops it and gives the profile. */
export async function startPageProfile(page: PipePage, intervalUs = 200): Promise<() => Promise<CpuProfile>> {
  await page.devtools("Profiler.enable");
  await page.devtools("Profiler.setSamplingInterval", { interval: intervalUs });
  await page.devtools("Profiler.start");
  return async () => {
    const { profile } = await page.devtools<{ profile: CpuProfile }>("Profiler.stop");
    await page.devtools("Profiler.disable");
    return profile;
  };
}

/**
 * Writes the profile (for DevTools) and prints the functions that held the thread longest by
 * themselves, in ms; the page's idle time left out.
 */
export function printProfile(profile: CpuProfile, path: string, top = 20): void {
  writeFileSync(path, JSON.stringify(profile));
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const selfMs = new Map<string, number>();
  profile.samples.forEach((id, index) => {
    const { functionName, url, lineNumber } = nodes.get(id)!.callFrame;
    if (functionName === "(idle)" || functionName === "(program)") return;
    const name = `${functionName || "(anonymous)"} ${url.split("/").pop() ?? ""}:${lineNumber + 1}`;
    selfMs.set(name, (selfMs.get(name) ?? 0) + (profile.timeDeltas[index] ?? 0) / 1000);
  });
  const busy = [...selfMs.values()].reduce((sum, value) => sum + value, 0);
  console.log(`page profile written to ${path}: ${busy.toFixed(0)} ms busy; longest by themselves:`);
  for (const [name, ms] of [...selfMs].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${ms.toFixed(1)} ms ${name}`);
}
