import { useCallback, useEffect, useEffectEvent, useLayoutEffect, useRef, useState } from "react";
import type { ChatMessage } from "../../engine/message-store";
import { estimateRowHeight, WINDOWING_THRESHOLD, windowRange } from "./window-range";

/** Less than this below the visible part still counts as being at the bottom. */
const STICK_DISTANCE_PX = 80;

interface Geometry {
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
  /** What each row left out of the window is drawn as. */
  spacerRowHeight: number;
}

/**
 * Measurements in a row that the drawing of one list of rows may cause while stuck to the bottom. Rows
 * whose heights differ from the spacers' estimate can move the window back and forth between two
 * places for ever; past this many the window stays where it is until the rows or the scroll change.
 */
const MAX_SETTLING_PASSES = 3;

const UNMEASURED: Geometry = { scrollHeight: 0, scrollTop: 0, clientHeight: 0, spacerRowHeight: estimateRowHeight(0, 1) };

/** The height of the rows drawn, without the spacers standing in for the others. */
function drawnRowsHeight(content: HTMLElement): number {
  let spacers = 0;
  for (const spacer of content.querySelectorAll<HTMLElement>(":scope > .window-spacer")) spacers += spacer.offsetHeight;
  return content.offsetHeight - spacers;
}

/**
 * How a message list scrolls: the window of rows to draw (measured once per animation frame), sticking
 * to the bottom while the user is there, and bringing a focused row to the centre.
 *
 * The window follows the scroll position as a share of the scroll height. The rows left out are drawn
 * at the drawn rows' average height rather than at the scroll height's share: that share is itself made
 * of spacers, so it would only creep towards the rows' true height, a little every frame, moving the
 * window under the reader each time. With the average, the scroll height settles after one drawing.
 */
export function useStickyList({
  rows,
  localPeerId,
  focusId,
  onContentWhileStuck,
}: {
  rows: readonly ChatMessage[];
  localPeerId: string;
  focusId?: string;
  onContentWhileStuck: () => void;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const stuck = useRef(true);
  const lastScrollTop = useRef(0);
  const frame = useRef<number | null>(null);
  const lastRowId = useRef(rows.at(-1)?.id);
  const focused = useRef<string | undefined>(undefined);
  const settling = useRef({ rows, passes: 0 });
  const count = rows.length;
  const contentKey = `${count}:${rows.at(-1)?.id ?? ""}`;
  const reportedContent = useRef(contentKey);
  const [geometry, setGeometry] = useState<Geometry>(UNMEASURED);
  const [showJump, setShowJump] = useState(false);
  const range = windowRange({ count, ...geometry });
  const first = range?.first ?? 0;
  const end = range?.end ?? count;

  const measure = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const { scrollHeight, scrollTop, clientHeight } = list;
    // Content growing below the view is not the user leaving the bottom; only scrolling up is.
    if (scrollHeight - scrollTop - clientHeight < STICK_DISTANCE_PX) stuck.current = true;
    else if (scrollTop < lastScrollTop.current) stuck.current = false;
    lastScrollTop.current = scrollTop;
    setShowJump(!stuck.current);
    if (count <= WINDOWING_THRESHOLD || !contentRef.current) return;
    const drawnHeight = drawnRowsHeight(contentRef.current);
    setGeometry((current) => {
      const drawn = windowRange({ count, ...current });
      const spacerRowHeight = estimateRowHeight(drawnHeight, drawn ? drawn.end - drawn.first : count);
      const next = { scrollHeight, scrollTop, clientHeight, spacerRowHeight };
      const then = windowRange({ count, ...next });
      // A change of less than a pixel that moves no row is not worth drawing again.
      const moved = !drawn || !then || drawn.first !== then.first || drawn.end !== then.end;
      return moved || Math.abs(spacerRowHeight - current.spacerRowHeight) >= 1 ? next : current;
    });
  }, [count]);

  const onScroll = () => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      measure();
    });
  };
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  // A search hit is brought to the centre once; a hit outside the window is first scrolled near.
  useLayoutEffect(() => {
    if (!focusId) {
      // Back from a search: the whole conversation again, from its end.
      if (focused.current !== undefined) stuck.current = true;
      focused.current = undefined;
      return;
    }
    stuck.current = false;
    if (focused.current === focusId) return;
    const row = document.getElementById(`msg-${focusId}`);
    if (row) {
      row.scrollIntoView?.({ behavior: "smooth", block: "center" });
      focused.current = focusId;
      return;
    }
    const list = listRef.current;
    const index = rows.findIndex((message) => message.id === focusId);
    if (!list || index < 0) return;
    list.scrollTop = index * geometry.spacerRowHeight - list.clientHeight / 2;
    measure();
  }, [focusId, rows, first, end, geometry.spacerRowHeight, measure]);

  // A new message of the local user at the end brings the list back to the bottom wherever it was.
  useLayoutEffect(() => {
    const last = rows.at(-1);
    if (last && last.id !== lastRowId.current && last.senderPeerId === localPeerId && !focusId) stuck.current = true;
    lastRowId.current = last?.id;
  }, [rows, localPeerId, focusId]);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !stuck.current) return;
    list.scrollTop = list.scrollHeight;
    if (settling.current.rows !== rows) settling.current = { rows, passes: 0 };
    if (settling.current.passes++ < MAX_SETTLING_PASSES) measure();
  }, [rows, first, end, measure]);

  // A row that grows (a picker, an edit form) or a list that shrinks (a reply bar) keeps the bottom in view.
  useEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (stuck.current) list.scrollTop = list.scrollHeight;
    });
    observer.observe(list);
    if (contentRef.current) observer.observe(contentRef.current);
    return () => observer.disconnect();
  }, []);

  const reportContent = useEffectEvent(() => {
    if (stuck.current) onContentWhileStuck();
  });
  useEffect(() => {
    if (reportedContent.current === contentKey) return;
    reportedContent.current = contentKey;
    reportContent();
  }, [contentKey]);

  const jumpToBottom = () => {
    const list = listRef.current;
    if (!list) return;
    stuck.current = true;
    list.scrollTo({ top: list.scrollHeight, behavior: "smooth" });
  };

  const spacers = range ? { above: first * geometry.spacerRowHeight, below: (count - end) * geometry.spacerRowHeight } : null;
  return { listRef, contentRef, first, end, spacers, showJump, onScroll, jumpToBottom };
}
