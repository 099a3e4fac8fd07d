import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ChatMessage } from "../../engine/message-store";
import { useMessageSearch } from "./useMessageSearch";

/**
 * The find bar's state: opened by its button or Ctrl+F, the query, the rows that match it and the
 * current hit, which starts at the newest.
 */
export function useFindInConversation(rows: readonly ChatMessage[]) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [hitIndex, setHitIndex] = useState<number | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const matches = useMessageSearch(rows, open ? query : "");
  const hits = matches?.length ?? 0;
  const current = hits ? Math.min(hitIndex ?? hits - 1, hits - 1) : 0;

  const shown = useMemo(() => {
    if (!matches) return rows;
    const matching = new Set(matches);
    return rows.filter((row) => matching.has(row.id));
  }, [rows, matches]);

  const openBar = useCallback(() => {
    setOpen(true);
    inputRef.current?.select();
  }, []);
  useEffect(() => {
    const findKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      openBar();
    };
    window.addEventListener("keydown", findKey);
    return () => window.removeEventListener("keydown", findKey);
  }, [openBar]);

  return {
    open,
    inputRef,
    query,
    /** Null while the query is blank, when every row is listed. */
    hits: matches && hits,
    current,
    /** The rows to list: only the matching ones while there is a query. */
    shown,
    highlight: matches ? query.trim() : "",
    focusId: matches?.[current],
    openBar,
    closeBar: () => {
      setOpen(false);
      setQuery("");
      setHitIndex(null);
    },
    changeQuery: (next: string) => {
      setQuery(next);
      setHitIndex(null);
    },
    step: (by: 1 | -1) => {
      if (hits) setHitIndex((current + by + hits) % hits);
    },
  };
}
