/** A piece of a search snippet: plain text, highlighted when the index marked it as a match. */
export interface SnippetPart {
  text: string;
  marked: boolean;
}

// The index wraps matches in these; any other tag in a snippet is a message's own text and is dropped.
const TAG = /<\/?mark>|<[^<>]*>/g;

/** Splits a snippet into text parts; nothing of it is ever read as markup. */
export function snippetParts(snippet: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let marked = false;
  let last = 0;
  const push = (text: string) => {
    if (text === "") return;
    const previous = parts.at(-1);
    if (previous?.marked === marked) previous.text += text;
    else parts.push({ text, marked });
  };
  for (const match of snippet.matchAll(TAG)) {
    push(snippet.slice(last, match.index));
    last = match.index + match[0].length;
    if (match[0] === "<mark>") marked = true;
    else if (match[0] === "</mark>") marked = false;
  }
  push(snippet.slice(last));
  return parts;
}
