/** Runs the task at the next idle moment, or after a zero-delay timer where the page has no idle callbacks. */
export function runWhenIdle(task: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (callback: () => void) => unknown }).requestIdleCallback;
  if (idle) idle(task);
  else setTimeout(task, 0);
}
