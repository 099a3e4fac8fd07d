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

/** A complete event with its thread CPU time (µs), and the source of the task it ran in. */
type TimedEvent = TraceEvent & { dur: number; tdur?: number; args?: { name?: string; src_func?: string } };

/**
 * Each renderer main thread's CPU time by the kind of task it ran (where the task was posted from: a
 * data-channel message, a socket's data, a frame, the collector), largest first, with the events inside
 * each that took most of it, each counted without the events nested in it.
 */
export function mainThreadTasks(events: TraceEvent[], top: number): string {
  const threadNames = new Map<string, string>();
  for (const event of events) if (event.ph === "M" && event.name === "thread_name") threadNames.set(`${event.pid}/${event.tid}`, event.args?.name ?? "");
  const byThread = new Map<string, TimedEvent[]>();
  for (const event of events as TimedEvent[]) {
    const thread = `${event.pid}/${event.tid}`;
    if (event.ph !== "X" || event.dur === undefined || threadNames.get(thread) !== "CrRendererMain") continue;
    const threadEvents = byThread.get(thread) ?? [];
    threadEvents.push(event);
    byThread.set(thread, threadEvents);
  }
  const lines: string[] = [];
  for (const [thread, threadEvents] of byThread) {
    threadEvents.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const tasks = new Map<string, { cpu: number; count: number; inside: Map<string, number> }>();
    const open: { event: TimedEvent; nested: number; task?: string }[] = [];
    const cpu = (event: TimedEvent) => (event.tdur ?? 0) / 1000;
    const close = () => {
      const { event, nested, task } = open.pop()!;
      if (!task) return;
      const inside = tasks.get(task)!.inside;
      inside.set(event.name, (inside.get(event.name) ?? 0) + cpu(event) - nested);
    };
    for (const event of threadEvents) {
      while (open.length > 0 && open.at(-1)!.event.ts + open.at(-1)!.event.dur <= event.ts) close();
      const parent = open.at(-1);
      if (parent) parent.nested += cpu(event);
      let task = parent?.task;
      if (!task && event.args?.src_func) {
        task = event.args.src_func;
        const entry = tasks.get(task) ?? { cpu: 0, count: 0, inside: new Map<string, number>() };
        entry.cpu += cpu(event);
        entry.count += 1;
        tasks.set(task, entry);
      }
      open.push({ event, nested: 0, task });
    }
    while (open.length > 0) close();
    const total = [...tasks.values()].reduce((sum, task) => sum + task.cpu, 0);
    lines.push(`  renderer main thread ${thread}: ${total.toFixed(0)} ms CPU in tasks`);
    for (const [name, task] of [...tasks].sort((a, b) => b[1].cpu - a[1].cpu).slice(0, top)) {
      const inside = [...task.inside].sort((a, b) => b[1] - a[1]).slice(0, 4);
      lines.push(`    ${task.cpu.toFixed(0).padStart(7)} ms ${name.slice(0, 60)} ×${task.count}: ${inside.map(([event, ms]) => `${event} ${ms.toFixed(0)}`).join(", ")}`);
    }
  }
  return lines.join("\n");
}
