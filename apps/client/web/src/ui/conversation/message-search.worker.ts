import { matchingIds, type SearchAnswer, type SearchRequest } from "./message-search";

// Typed by hand: the page's DOM typings describe a window, not a worker's scope.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<SearchRequest>) => void) | null;
  postMessage(answer: SearchAnswer): void;
};

scope.onmessage = ({ data }) => scope.postMessage({ requestId: data.requestId, ids: matchingIds(data.query, data.rows) });
