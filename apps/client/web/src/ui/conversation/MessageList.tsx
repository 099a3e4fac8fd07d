import { ArrowDown } from "lucide-react";
import { Fragment, type ReactNode } from "react";
import type { ChatMessage } from "../../engine/message-store";
import { IconButton } from "./IconButton";
import { dayLabel, sameDay } from "./day-label";
import { useStickyList } from "./useStickyList";

function DaySeparator({ time }: { time: number }) {
  return (
    <div className="day-separator" role="separator">
      <span>{dayLabel(time)}</span>
    </div>
  );
}

/** The scrolling list of a conversation: day separators, the rows of the window, and the way back to the bottom. */
export function MessageList({
  rows,
  localPeerId,
  emptyText,
  focusId,
  renderRow,
  onContentWhileStuck,
  afterRows,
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
  /** Drawn below the last row, such as files shared outside the rows. */
  afterRows?: ReactNode;
}) {
  const { listRef, contentRef, first, end, spacers, showJump, onScroll, jumpToBottom } = useStickyList({
    rows,
    localPeerId,
    focusId,
    onContentWhileStuck,
  });

  return (
    <div className="message-list-frame">
      <div className="message-list" ref={listRef} onScroll={onScroll}>
        <div ref={contentRef}>
          {rows.length === 0 && emptyText && <p className="empty-conversation">{emptyText}</p>}
          {spacers && <div className="window-spacer" style={{ height: spacers.above }} />}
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
          {spacers && <div className="window-spacer" style={{ height: spacers.below }} />}
          {afterRows}
        </div>
      </div>
      {showJump && (
        <IconButton label="Scroll to bottom" className="scroll-bottom" onClick={jumpToBottom}>
          <ArrowDown size={18} />
        </IconButton>
      )}
    </div>
  );
}
