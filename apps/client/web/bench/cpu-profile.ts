import type { PipePage } from "../e2e/support/pipe-browser";
import { startPageProfile, type CpuProfile, type ProfileNode } from "./page-profile";

/** One function's share of the page's main thread: its own time and the time of everything it called. */
export interface FunctionCost {
  name: string;
  selfMs: number;
  totalMs: number;
}

/**
 * Samples the page's main thread with the DevTools profiler until stopped; resolves with the functions
 * that cost most, by own time and by time including callees.
 */
export async function profilePage(page: PipePage): Promise<(top: number) => Promise<{ bySelf: FunctionCost[]; byTotal: FunctionCost[] }>> {
  const stop = await startPageProfile(page, 500);
  return async (top) => summarize(await stop(), top);
}

function frameName(node: ProfileNode): string {
  const { functionName, url, lineNumber, columnNumber } = node.callFrame;
  const file = url.slice(url.lastIndexOf("/") + 1);
  return `${functionName || "(anonymous)"}${file ? ` ${file}:${lineNumber + 1}:${columnNumber + 1}` : ""}`;
}

function summarize(profile: CpuProfile, top: number): { bySelf: FunctionCost[]; byTotal: FunctionCost[] } {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map<number, number>();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const costs = new Map<string, FunctionCost>();
  const cost = (name: string) => {
    let entry = costs.get(name);
    if (!entry) costs.set(name, (entry = { name, selfMs: 0, totalMs: 0 }));
    return entry;
  };
  const samples = profile.samples;
  const deltas = profile.timeDeltas;
  for (let i = 0; i < samples.length; i++) {
    // A sample's time is the gap to the next one.
    const ms = (deltas[i + 1] ?? 0) / 1000;
    const leaf = byId.get(samples[i]!)!;
    cost(frameName(leaf)).selfMs += ms;
    const seen = new Set<string>();
    for (let at: number | undefined = leaf.id; at !== undefined; at = parent.get(at)) {
      const name = frameName(byId.get(at)!);
      if (seen.has(name)) continue; // recursion counts once
      seen.add(name);
      cost(name).totalMs += ms;
    }
  }
  const all = [...costs.values()].filter((c) => !["(root)", "(idle)"].includes(c.name));
  return {
    bySelf: [...all].sort((a, b) => b.selfMs - a.selfMs).slice(0, top),
    byTotal: [...all].sort((a, b) => b.totalMs - a.totalMs).slice(0, top),
  };
}

/** The summary as lines for the bench's output. */
export function costLines(side: string, costs: { bySelf: FunctionCost[]; byTotal: FunctionCost[] }): string {
  const line = (c: FunctionCost) => `    ${c.selfMs.toFixed(0).padStart(7)} ms self ${c.totalMs.toFixed(0).padStart(7)} ms total  ${c.name}`;
  return [`  ${side} page, by own time:`, ...costs.bySelf.map(line), `  ${side} page, by time with callees:`, ...costs.byTotal.map(line)].join("\n");
}
