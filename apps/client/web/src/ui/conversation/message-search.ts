export interface SearchableRow {
  id: string;
  body: string;
}

/** The ids of the rows whose body holds the query, ignoring case; a blank query matches nothing. */
export function matchingIds(query: string, rows: readonly SearchableRow[]): string[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [];
  return rows.filter((row) => row.body.toLowerCase().includes(needle)).map((row) => row.id);
}

/** What the page asks the search worker; only the answer to its latest request id is used. */
export interface SearchRequest {
  requestId: number;
  query: string;
  rows: SearchableRow[];
}

export interface SearchAnswer {
  requestId: number;
  ids: string[];
}
