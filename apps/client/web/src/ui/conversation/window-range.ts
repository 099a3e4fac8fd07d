/** Up to this many rows everything is rendered. */
export const WINDOWING_THRESHOLD = 200;
const OVERSCAN_ROWS = 20;
const MIN_ROW_HEIGHT = 24;
const MAX_ROW_HEIGHT = 80;

export interface ListGeometry {
  count: number;
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
}

/** The rows [first, end) to render and the estimated height that stands for each row left out. */
export interface RowWindow {
  first: number;
  end: number;
  rowHeight: number;
}

/** The height of one row when rows share the total evenly, within bounds that keep the window sane. */
export function estimateRowHeight(totalHeight: number, rows: number): number {
  return Math.min(MAX_ROW_HEIGHT, Math.max(MIN_ROW_HEIGHT, totalHeight / rows));
}

/** The window of a long list, or null when every row is rendered. */
export function windowRange({ count, scrollHeight, scrollTop, clientHeight }: ListGeometry): RowWindow | null {
  if (count <= WINDOWING_THRESHOLD) return null;
  const rowHeight = estimateRowHeight(scrollHeight, count);
  // Rows taller than the clamped estimate can scroll past the last index; the last rows stand there.
  const visible = Math.min(count - 1, Math.floor(scrollTop / rowHeight));
  const first = Math.max(0, visible - OVERSCAN_ROWS);
  const end = Math.min(count, visible + Math.ceil(clientHeight / rowHeight) + OVERSCAN_ROWS);
  return { first, end, rowHeight };
}
