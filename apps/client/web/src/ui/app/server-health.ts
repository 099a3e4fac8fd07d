import { log } from "../../diagnostics/logger";

export type ServerStatus =
  | { state: "connecting" }
  | { state: "online"; nodes: number; peers: number }
  | { state: "offline" };

/** The "/health" address on a signaling server's host and port (https for a wss:// server). */
export function healthUrl(serverUrl: string): string {
  const url = new URL(serverUrl);
  const scheme = url.protocol === "wss:" ? "https:" : "http:";
  return `${scheme}//${url.host}/health`;
}

function count(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : fallback;
}

/** Asks the server how many nodes and peers it sees; any failure is "offline". */
export async function checkServerHealth(serverUrl: string, signal?: AbortSignal): Promise<ServerStatus> {
  try {
    const response = await fetch(healthUrl(serverUrl), { signal, cache: "no-store" });
    if (!response.ok) throw new Error(`health answered ${response.status}`);
    const body = (await response.json()) as { nodes?: unknown; peers?: unknown } | null;
    return { state: "online", nodes: count(body?.nodes, 1), peers: count(body?.peers, 0) };
  } catch (error) {
    if (!signal?.aborted) log.discovery.warn("Health check failed", error);
    return { state: "offline" };
  }
}

/** "3 nodes, 1 peer online". */
export function describeOnline(nodes: number, peers: number): string {
  return `${nodes} ${nodes === 1 ? "node" : "nodes"}, ${peers} ${peers === 1 ? "peer" : "peers"} online`;
}
