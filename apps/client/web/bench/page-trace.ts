import { writeFileSync } from "node:fs";
import type { PipePage } from "../e2e/support/pipe-browser";

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  args?: { name?: string };
}

/** What the browser's main-thread and scheduler work shows up as, beside the script the profiler sees. */
const CATEGORIES = ["toplevel", "v8", "blink", "devtools.timeline", "disabled-by-default-devtools.timeline", "webrtc"].join(",");

/**
 * Starts a browser-wide trace through the page's DevTools session; the returned call ends it, writes it
 * to `path` (for the DevTools performance panel) and gives its events.
 */
export async function startTrace(page: PipePage, path: string): Promise<() => Promise<TraceEvent[]>> {
  await page.devtools("Tracing.start", { categories: CATEGORIES, transferMode: "ReturnAsStream", streamFormat: "json" });
  return async () => {
    const complete = page.nextEvent<{ stream: string }>("Tracing.tracingComplete");
    await page.devtools("Tracing.end");
    const { stream } = await complete;
    const parts: string[] = [];
    for (;;) {
      const read = await page.devtools<{ data: string; eof: boolean; base64Encoded?: boolean }>("IO.read", { handle: stream, size: 1 << 20 });
      parts.push(read.base64Encoded ? Buffer.from(read.data, "base64").toString("utf8") : read.data);
      if (read.eof) break;
    }
    await page.devtools("IO.close", { handle: stream });
    const text = parts.join("");
    writeFileSync(path, text);
    const parsed = JSON.parse(text) as { traceEvents: TraceEvent[] } | TraceEvent[];
    return Array.isArray(parsed) ? parsed : parsed.traceEvents;
  };
}

/**
 * Each renderer main thread's time by event name, counting only the time an event spent outside the
 * events nested in it, longest first: where the thread's time went when it was not running script.
 */
export function mainThreadSelfTimes(events: TraceEvent[], top: number): string {
  const threadNames = new Map<string, string>();
  for (const event of events) if (event.ph === "M" && event.name === "thread_name") threadNames.set(`${event.pid}/${event.tid}`, event.args?.name ?? "");
  const byThread = new Map<string, TraceEvent[]>();
  for (const event of events) {
    const thread = `${event.pid}/${event.tid}`;
    if (event.ph !== "X" || event.dur === undefined || threadNames.get(thread) !== "CrRendererMain") continue;
    const threadEvents = byThread.get(thread) ?? [];
    threadEvents.push(event);
    byThread.set(thread, threadEvents);
  }
  const lines: string[] = [];
  for (const [thread, threadEvents] of byThread) {
    threadEvents.sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
    const self = new Map<string, number>();
    const open: { event: TraceEvent; children: number }[] = [];
    const close = () => {
      const { event, children } = open.pop()!;
      self.set(event.name, (self.get(event.name) ?? 0) + (event.dur! - children) / 1000);
    };
    for (const event of threadEvents) {
      while (open.length > 0 && open.at(-1)!.event.ts + open.at(-1)!.event.dur! <= event.ts) close();
      if (open.length > 0) open.at(-1)!.children += event.dur!;
      open.push({ event, children: 0 });
    }
    while (open.length > 0) close();
    const total = [...self.values()].reduce((sum, ms) => sum + ms, 0);
    lines.push(`  renderer main thread ${thread}: ${total.toFixed(0)} ms in events`);
    for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) lines.push(`    ${ms.toFixed(0).padStart(7)} ms ${name}`);
  }
  return lines.join("\n");
}
