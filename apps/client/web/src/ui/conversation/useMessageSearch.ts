import { useEffect, useMemo, useRef, useState } from "react";
import { messageStore, type ChatMessage } from "../../engine/message-store";
import { matchingIds, type SearchAnswer, type SearchRequest } from "./message-search";

/** From this many rows the matching runs in a worker, off the page's thread. */
const WORKER_SEARCH_FROM = 500;

/** A row still showing its stored ciphertext: its decryption has not landed yet, or failed. */
const stillSealed = (row: ChatMessage) => row.encrypted && messageStore.getMessage(row.id) === row;

interface Answered {
  rows: readonly ChatMessage[];
  query: string;
  ids: readonly string[];
}

/**
 * The ids of the rows matching the query, in row order, or null when the query is blank. Only
 * readable rows are matched: rows still sealed count once their decryption lands, which changes the
 * rows. Long conversations are matched in a worker made on first use; until its answer for the
 * current rows and query arrives, the page matches them itself.
 */
export function useMessageSearch(rows: readonly ChatMessage[], query: string): readonly string[] | null {
  const trimmed = query.trim();
  const worker = useRef<Worker | null>(null);
  const latest = useRef<{ requestId: number; rows: readonly ChatMessage[]; query: string }>({ requestId: 0, rows: [], query: "" });
  const [answered, setAnswered] = useState<Answered | null>(null);
  const readable = useMemo(() => (trimmed ? rows.filter((row) => !stillSealed(row)) : rows), [rows, trimmed]);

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
    const request: SearchRequest = { requestId, query: trimmed, rows: readable.map(({ id, body }) => ({ id, body })) };
    worker.current.postMessage(request);
  }, [rows, readable, trimmed]);

  return useMemo(() => {
    if (!trimmed) return null;
    if (answered && answered.rows === rows && answered.query === trimmed) return answered.ids;
    return matchingIds(trimmed, readable);
  }, [answered, rows, readable, trimmed]);
}
