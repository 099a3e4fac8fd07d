import { ChevronDown, ChevronUp, X } from "lucide-react";
import type { KeyboardEvent, RefObject } from "react";
import { IconButton } from "./IconButton";

/** The find bar of a conversation: the query, how many rows match, and stepping through them. */
export function SearchBar({
  inputRef,
  query,
  hits,
  current,
  onQuery,
  onStep,
  onClose,
}: {
  inputRef: RefObject<HTMLInputElement | null>;
  query: string;
  /** Null while the query is blank. */
  hits: number | null;
  /** Index of the current hit. */
  current: number;
  onQuery: (query: string) => void;
  onStep: (step: 1 | -1) => void;
  onClose: () => void;
}) {
  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") onClose();
    // Hits start at the newest; Enter walks back in time as the list is read upwards.
    else if (event.key === "Enter") onStep(event.shiftKey ? 1 : -1);
    else return;
    event.preventDefault();
  };
  const none = !hits;
  return (
    <div className="search-bar" role="search">
      <input
        ref={inputRef}
        type="search"
        placeholder="Search messages..."
        aria-label="Search messages..."
        value={query}
        autoFocus
        onChange={(event) => onQuery(event.target.value)}
        onKeyDown={keyDown}
      />
      {hits !== null && <span className="muted small">{`${hits} ${hits === 1 ? "result" : "results"}`}</span>}
      {!none && <span className="muted small search-position">{`${current + 1}/${hits}`}</span>}
      <IconButton label="Previous result" disabled={none} onClick={() => onStep(-1)}>
        <ChevronUp size={16} />
      </IconButton>
      <IconButton label="Next result" disabled={none} onClick={() => onStep(1)}>
        <ChevronDown size={16} />
      </IconButton>
      <IconButton label="Close search" onClick={onClose}>
        <X size={16} />
      </IconButton>
    </div>
  );
}
