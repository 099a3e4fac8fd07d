import { useEffect, useMemo, useRef, useState } from "react";
import type { ChatMessage } from "../../engine/message-store";
import { matchingIds, type SearchAnswer, type SearchRequest } from "./message-search";

/** From this many rows the matching runs in a worker, off the page's thread. */
const WORKER_SEARCH_FROM = 500;

interface Answered {
  rows: readonly ChatMessage[];
  query: string;
  ids: readonly string[];
}

/**
 * The ids of the rows matching the query, in row order, or null when the query is blank. Long
 * conversations are matched in a worker made on first use; until its answer for the current rows
 * and query arrives, the page matches them itself.
 */
export function useMessageSearch(rows: readonly ChatMessage[], query: string): readonly string[] | null {
  const trimmed = query.trim();
  const worker = useRef<Worker | null>(null);
  const latest = useRef<{ requestId: number; rows: readonly ChatMessage[]; query: string }>({ requestId: 0, rows: [], query: "" });
  const [answered, setAnswered] = useState<Answered | null>(null);

  useEffect(() => () => worker.current?.terminate(), []);

  useEffect(() => {
    if (!trimmed || rows.length < WORKER_SEARCH_FROM || typeof Worker === "undefined") return;
    if (!worker.current) {
      worker.current = new Worker(new URL("./message-search.worker.ts", import.meta.url), { type: "module" });
      worker.current.onmessage = ({ data }: MessageEvent<SearchAnswer>) => {
        const request = latest.current;
        if (data.requestId === request.requestId) setAnswered({ rows: request.rows, query: request.query, ids: data.ids });
      };
    }
    const requestId = latest.current.requestId + 1;
    latest.current = { requestId, rows, query: trimmed };
    const request: SearchRequest = { requestId, query: trimmed, rows: rows.map(({ id, body }) => ({ id, body })) };
    worker.current.postMessage(request);
  }, [rows, trimmed]);

  return useMemo(() => {
    if (!trimmed) return null;
    if (answered && answered.rows === rows && answered.query === trimmed) return answered.ids;
    return matchingIds(trimmed, rows);
  }, [answered, rows, trimmed]);
}
