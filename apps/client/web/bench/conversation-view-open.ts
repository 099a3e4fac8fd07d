/** Page clock (ms) of one click on a contact row until its conversation is readable and answers input. */
export interface ViewOpenMarks {
  click: number;
  /** The first change of the page after which its rendered rows all show readable text. */
  shown: number;
  /** When a task queued at that moment ran: the page was free again to handle input. */
  interactive: number;
  rows: number;
}

/**
 * In the page, before the click on the peer's contact row: records the click and then checks at every
 * change of the page whether the conversation is shown with rows, none of them still showing a sealed
 * body (the hex of an envelope). Runs as its own script, so it must not refer to anything outside itself.
 */
export function watchViewOpen(peerId: string): void {
  const sealed = /^[0-9a-f]{80,}$/;
  const marks: Partial<ViewOpenMarks> = {};
  (window as unknown as { viewOpenMarks: Partial<ViewOpenMarks> }).viewOpenMarks = marks;
  const readableRows = () => {
    const view = document.querySelector(`section.conversation[data-conversation="${peerId}"]`);
    const bodies = view ? [...view.querySelectorAll(".message-list article .message-body")] : [];
    return bodies.some((body) => sealed.test(body.textContent?.trim() ?? "")) ? 0 : bodies.length;
  };
  const observer = new MutationObserver(() => {
    const rows = marks.click === undefined ? 0 : readableRows();
    if (rows === 0) return;
    observer.disconnect();
    marks.shown = performance.now();
    marks.rows = rows;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => (marks.interactive = performance.now());
    channel.port2.postMessage(null);
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  document.addEventListener("click", () => (marks.click ??= performance.now()), { capture: true, once: true });
}

/** In the page: resolves with the marks once the watched conversation answered. */
export function viewOpened(timeoutMs: number): Promise<ViewOpenMarks> {
  const deadline = performance.now() + timeoutMs;
  return new Promise((done, fail) => {
    const poll = () => {
      const marks = (window as unknown as { viewOpenMarks: Partial<ViewOpenMarks> }).viewOpenMarks;
      if (marks.interactive !== undefined) done(marks as ViewOpenMarks);
      else if (performance.now() > deadline) {
        const view = document.querySelector("section.conversation")?.outerHTML.slice(0, 2000) ?? `no conversation shown: ${document.body.innerHTML.replace(/<svg.*?<\/svg>/g, "").slice(0, 4000)}`;
        fail(new Error(`the conversation never showed readable rows (clicked: ${marks.click !== undefined}): ${view}`));
      }
      else setTimeout(poll, 20);
    };
    poll();
  });
}
