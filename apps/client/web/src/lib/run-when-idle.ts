/** Idle work still runs within this time on a page that is never idle (e.g. while media plays). */
const IDLE_TIMEOUT_MS = 200;

/** Runs the task at the next idle moment, or after a zero-delay timer where the page has no idle callbacks. */
export function runWhenIdle(task: () => void): void {
  const idle = (
    globalThis as { requestIdleCallback?: (callback: () => void, options?: { timeout: number }) => unknown }
  ).requestIdleCallback;
  if (idle) idle(task, { timeout: IDLE_TIMEOUT_MS });
  else setTimeout(task, 0);
}
