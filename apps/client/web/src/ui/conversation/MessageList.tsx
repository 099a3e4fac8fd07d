import { ArrowDown } from "lucide-react";
import { Fragment, useEffect, useEffectEvent, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { ChatMessage } from "../../engine/message-store";
import { IconButton } from "./IconButton";
import { dayLabel, sameDay } from "./day-label";
import { windowRange } from "./window-range";

/** Less than this below the visible part still counts as being at the bottom. */
const STICK_DISTANCE_PX = 80;

interface Geometry {
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
}

const sameGeometry = (a: Geometry, b: Geometry) =>
  a.scrollHeight === b.scrollHeight && a.scrollTop === b.scrollTop && a.clientHeight === b.clientHeight;

function DaySeparator({ time }: { time: number }) {
  return (
    <div className="day-separator" role="separator">
      <span>{dayLabel(time)}</span>
    </div>
  );
}

/**
 * The scrolling list of a conversation: day separators, a window of rows for long lists, and sticking
 * to the bottom while the user is there.
 */
export function MessageList({
  rows,
  localPeerId,
  emptyText,
  focusId,
  renderRow,
  onContentWhileStuck,
}: {
  rows: readonly ChatMessage[];
  localPeerId: string;
  /** Shown when there are no rows. */
  emptyText?: string;
  /** A row to bring smoothly to the centre, such as the current search hit. */
  focusId?: string;
  renderRow: (message: ChatMessage) => ReactNode;
  /** Rows came or went while the list stuck to the bottom. */
  onContentWhileStuck: () => void;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const stuck = useRef(true);
  const frame = useRef<number | null>(null);
  const lastRowId = useRef(rows.at(-1)?.id);
  const focused = useRef<string | undefined>(undefined);
  const contentKey = `${rows.length}:${rows.at(-1)?.id ?? ""}`;
  const reportedContent = useRef(contentKey);
  const [geometry, setGeometry] = useState<Geometry>({ scrollHeight: 0, scrollTop: 0, clientHeight: 0 });
  const [showJump, setShowJump] = useState(false);
  const range = windowRange({ count: rows.length, ...geometry });

  const measure = () => {
    const list = listRef.current;
    if (!list) return;
    const { scrollHeight, scrollTop, clientHeight } = list;
    stuck.current = scrollHeight - scrollTop - clientHeight < STICK_DISTANCE_PX;
    setShowJump(!stuck.current);
    const next = { scrollHeight, scrollTop, clientHeight };
    setGeometry((current) => (sameGeometry(current, next) ? current : next));
  };

  const onScroll = () => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      measure();
    });
  };
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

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
    if (!list || !range || index < 0) return;
    list.scrollTop = index * range.rowHeight - list.clientHeight / 2;
    measure();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the window's bounds, not its object, decide
  }, [focusId, rows, range?.first, range?.end]);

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
    measure();
  }, [rows, range?.first, range?.end]);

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

  const first = range?.first ?? 0;
  const end = range?.end ?? rows.length;
  return (
    <div className="message-list-frame">
      <div className="message-list" ref={listRef} onScroll={onScroll}>
        {rows.length === 0 && emptyText && <p className="empty-conversation">{emptyText}</p>}
        {range && <div style={{ height: first * range.rowHeight }} />}
        {rows.slice(first, end).map((message, offset) => {
          const index = first + offset;
          const previous = rows[index - 1];
          return (
            <Fragment key={message.id}>
              {(!previous || !sameDay(previous.timestamp, message.timestamp)) && <DaySeparator time={message.timestamp} />}
              {renderRow(message)}
            </Fragment>
          );
        })}
        {range && <div style={{ height: (rows.length - end) * range.rowHeight }} />}
      </div>
      {showJump && (
        <IconButton label="Scroll to bottom" className="scroll-bottom" onClick={jumpToBottom}>
          <ArrowDown size={18} />
        </IconButton>
      )}
    </div>
  );
}
