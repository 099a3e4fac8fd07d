/** A piece of one line of a message body. Everything here is shown as text; nothing is ever parsed as HTML. */
export type Span =
  | { kind: "text" | "bold" | "italic" | "code" | "strike"; text: string }
  | { kind: "link"; text: string; href: string };

export type Block = { kind: "code-block"; code: string } | { kind: "lines"; lines: Span[][] };

// A language word is only taken when a line break follows it, so that "```word```" keeps its word.
const FENCE = /```(?:\w+(?=\n))?\n?([\s\S]*?)```/g;

// At one position the first alternative that matches wins: bold, code, strike, [text](link), bare link, italic.
const INLINE = new RegExp(
  [
    String.raw`\*\*(?<bold>.+?)\*\*`,
    String.raw`\x60(?<code>.+?)\x60`,
    String.raw`~~(?<strike>.+?)~~`,
    String.raw`\[(?<label>[^\]]+)\]\((?<target>https?:\/\/[^)]+)\)`,
    String.raw`(?<bare>https?:\/\/[^\s<>)"]+)`,
    String.raw`\*(?<italic>.+?)\*`,
  ].join("|"),
  "g",
);

const TRAILING_PUNCTUATION = /[.,;:!?)]+$/;

function parseLine(line: string): Span[] {
  const spans: Span[] = [];
  let plainFrom = 0;
  const plainUpTo = (end: number) => {
    if (end > plainFrom) spans.push({ kind: "text", text: line.slice(plainFrom, end) });
  };
  INLINE.lastIndex = 0;
  for (let match = INLINE.exec(line); match; match = INLINE.exec(line)) {
    const { bold, code, strike, label, target, bare, italic } = match.groups!;
    let end = match.index + match[0].length;
    let span: Span;
    if (bold !== undefined) span = { kind: "bold", text: bold };
    else if (code !== undefined) span = { kind: "code", text: code };
    else if (strike !== undefined) span = { kind: "strike", text: strike };
    else if (label !== undefined) span = { kind: "link", text: label, href: target! };
    else if (bare !== undefined) {
      const address = bare.replace(TRAILING_PUNCTUATION, "");
      end = match.index + address.length;
      // What was cut off is scanned again as ordinary text.
      INLINE.lastIndex = end;
      span = { kind: "link", text: address, href: address };
    } else span = { kind: "italic", text: italic! };
    plainUpTo(match.index);
    spans.push(span);
    plainFrom = end;
  }
  plainUpTo(line.length);
  return spans;
}

function linesOf(text: string): Block {
  return { kind: "lines", lines: text.split("\n").map(parseLine) };
}

/** The body as fenced code blocks and lines of inline spans, in order. */
export function parseMarkup(body: string): Block[] {
  const blocks: Block[] = [];
  let from = 0;
  for (const match of body.matchAll(FENCE)) {
    // A block stands on lines of its own: the line breaks just around it would only add empty lines.
    const before = body.slice(from, match.index).replace(/\n$/, "");
    if (before) blocks.push(linesOf(before));
    blocks.push({ kind: "code-block", code: match[1]! });
    from = match.index + match[0].length;
    if (body[from] === "\n") from += 1;
  }
  if (from < body.length || blocks.length === 0) blocks.push(linesOf(body.slice(from)));
  return blocks;
}

export interface HighlightPart {
  text: string;
  hit: boolean;
}

const REGEX_SPECIALS = /[.*+?^${}()|[\]\\]/g;

/** The text cut at every case-insensitive occurrence of the query. */
export function highlightParts(text: string, query: string): HighlightPart[] {
  if (!query) return [{ text, hit: false }];
  // A case-blind pattern rather than lower-casing, whose result can differ in length from the text.
  const pattern = new RegExp(query.replace(REGEX_SPECIALS, "\\$&"), "giu");
  const parts: HighlightPart[] = [];
  let from = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > from) parts.push({ text: text.slice(from, match.index), hit: false });
    parts.push({ text: match[0], hit: true });
    from = match.index + match[0].length;
  }
  if (from < text.length || parts.length === 0) parts.push({ text: text.slice(from), hit: false });
  return parts;
}
