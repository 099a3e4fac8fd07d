import { Fragment, memo, useMemo, type ReactNode } from "react";
import { highlightParts, parseMarkup, type Span } from "./message-markup";

function Highlighted({ text, highlight }: { text: string; highlight: string }) {
  return highlightParts(text, highlight).map((part, index) =>
    part.hit ? <mark key={index}>{part.text}</mark> : <Fragment key={index}>{part.text}</Fragment>,
  );
}

function renderSpan(span: Span, highlight: string, key: number): ReactNode {
  switch (span.kind) {
    case "text":
      return <Highlighted key={key} text={span.text} highlight={highlight} />;
    case "bold":
      return <strong key={key}><Highlighted text={span.text} highlight={highlight} /></strong>;
    case "italic":
      return <em key={key}><Highlighted text={span.text} highlight={highlight} /></em>;
    case "code":
      return <code key={key}>{span.text}</code>;
    case "strike":
      return <s key={key}>{span.text}</s>;
    case "link":
      return (
        <a key={key} href={span.href} title={span.href} target="_blank" rel="noopener noreferrer">
          {span.text}
        </a>
      );
  }
}

/** A message body with its light markup; every piece of it reaches the page as text, never as HTML. */
export const MessageMarkup = memo(function MessageMarkup({ body, highlight = "" }: { body: string; highlight?: string }) {
  const blocks = useMemo(() => parseMarkup(body), [body]);
  return (
    <div className="markup">
      {blocks.map((block, index) =>
        block.kind === "code-block" ? (
          <pre key={index}>
            <code>{block.code}</code>
          </pre>
        ) : (
          <p key={index}>
            {block.lines.map((line, lineIndex) => (
              <Fragment key={lineIndex}>
                {lineIndex > 0 && <br />}
                {line.map((span, spanIndex) => renderSpan(span, highlight, spanIndex))}
              </Fragment>
            ))}
          </p>
        ),
      )}
    </div>
  );
});
