import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { messageStore, type SearchResult } from "../../engine/message-store";
import { displayText } from "../../lib/display-text";
import { clockTime } from "../conversation/MessageRow";
import { Modal } from "./Modal";
import { snippetParts } from "./search-snippet";

/** Waits for the typing to pause, so that one search runs per query rather than per keystroke. */
export const SEARCH_DEBOUNCE_MS = 300;
const RESULT_LIMIT = 20;

function Snippet({ snippet }: { snippet: string }) {
  return (
    <p className="search-snippet">
      {snippetParts(snippet).map((part, index) => (part.marked ? <mark key={index}>{part.text}</mark> : part.text))}
    </p>
  );
}

/** Searches every stored message through the full-text index; choosing a hit hands its id on. */
export function GlobalSearchPanel({ onSelect, onClose }: { onSelect: (messageId: string) => void; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<SearchResult[]>([]);
  const [searching, setSearching] = useState(false);

  useEffect(() => {
    let current = true;
    const timer = setTimeout(() => {
      if (query.trim() === "") {
        setResults([]);
        setSearching(false);
        return;
      }
      setSearching(true);
      void messageStore.searchMessages(query, RESULT_LIMIT).then((found) => {
        if (!current) return;
        setResults(found);
        setSearching(false);
      });
    }, SEARCH_DEBOUNCE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query]);

  const choose = (messageId: string) => {
    onSelect(messageId);
    onClose();
  };
  return (
    <Modal title="Search all messages" onClose={onClose}>
      <div className="global-search">
        <div className="global-search-bar">
          <input
            type="search"
            placeholder="Search all messages..."
            aria-label="Search all messages..."
            value={query}
            autoFocus
            onChange={(event) => setQuery(event.target.value)}
          />
          <button type="button" className="icon" aria-label="Close search" title="Close search" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {searching && <p className="muted small">searching...</p>}
        {!searching && query.trim() !== "" && results.length === 0 && <p className="muted small">No results found</p>}
        <ul className="search-results">
          {results.map((result) => (
            <li key={result.messageId}>
              <button type="button" className="search-hit" onClick={() => choose(result.messageId)}>
                <span className="search-hit-head">
                  <strong>{displayText(result.senderName) || "Unknown"}</strong>
                  <span className="muted small">{clockTime(result.timestamp)}</span>
                </span>
                <Snippet snippet={result.snippet} />
              </button>
            </li>
          ))}
        </ul>
      </div>
    </Modal>
  );
}
