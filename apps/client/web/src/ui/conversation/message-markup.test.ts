import { describe, expect, it } from "vitest";
import { highlightParts, parseMarkup, type Span } from "./message-markup";

const text = (t: string): Span => ({ kind: "text", text: t });
const link = (t: string, href = t): Span => ({ kind: "link", text: t, href });

describe("parseMarkup on one line", () => {
  it.each<[string, string, Span[]]>([
    ["the four styles", "**b** *i* `c` ~~s~~", [
      { kind: "bold", text: "b" }, text(" "), { kind: "italic", text: "i" }, text(" "),
      { kind: "code", text: "c" }, text(" "), { kind: "strike", text: "s" },
    ]],
    ["bold before italic at the same place", "**x**", [{ kind: "bold", text: "x" }]],
    ["code keeps what would be bold", "`**x**`", [{ kind: "code", text: "**x**" }]],
    ["a bare link loses its full stop", "see https://a.example/x.", [text("see "), link("https://a.example/x"), text(".")]],
    ["a bare link loses trailing punctuation", "(http://a.example?!)", [text("("), link("http://a.example"), text("?!)")]],
    ["a bare link ends at a quote or angle bracket", 'https://a.example/"x<y', [link("https://a.example/"), text('"x<y')]],
    ["scanning goes on after a cut link", "https://a.example, *i*", [link("https://a.example"), text(", "), { kind: "italic", text: "i" }]],
    ["a written link", "[site](https://a.example/p?q=1) end", [link("site", "https://a.example/p?q=1"), text(" end")]],
    ["a javascript: address is never a link", "[x](javascript:alert(1))", [text("[x](javascript:alert(1))")]],
    ["a bare javascript: address is text", "javascript:alert(1)", [text("javascript:alert(1)")]],
    ["other schemes are text", "ftp://a.example data:text/html,x", [text("ftp://a.example data:text/html,x")]],
    ["HTML is plain text", "<b onclick=x>hi</b><script>1</script>", [text("<b onclick=x>hi</b><script>1</script>")]],
    ["lone markers are text", "2 * 3 ~~ 4 ` 5 [x] (y)", [text("2 * 3 ~~ 4 ` 5 [x] (y)")]],
    ["an empty line", "", []],
  ])("%s", (_name, body, spans) => {
    expect(parseMarkup(body)).toEqual([{ kind: "lines", lines: [spans] }]);
  });
});

describe("parseMarkup blocks", () => {
  it.each([
    ["a language word is dropped", "```ts\nconst a = 1;\n```", [{ kind: "code-block", code: "const a = 1;\n" }]],
    ["without a word", "```\nx\n```", [{ kind: "code-block", code: "x\n" }]],
    ["a word on the fence line alone is code", "```word```", [{ kind: "code-block", code: "word" }]],
    ["markup inside a block stays as written", "```**b** https://a.example```", [{ kind: "code-block", code: "**b** https://a.example" }]],
    ["text around blocks keeps its lines, less the breaks next to the fences", "a\n\n```x```\nb\nc", [
      { kind: "lines", lines: [[text("a")], []] },
      { kind: "code-block", code: "x" },
      { kind: "lines", lines: [[text("b")], [text("c")]] },
    ]],
    ["two blocks in a row", "```a```\n```b```", [{ kind: "code-block", code: "a" }, { kind: "code-block", code: "b" }]],
    ["an unclosed fence is text", "```x", [{ kind: "lines", lines: [[{ kind: "code", text: "`" }, text("x")]] }]],
  ])("%s", (_name, body, blocks) => {
    expect(parseMarkup(body)).toEqual(blocks);
  });
});

describe("highlightParts", () => {
  it.each([
    ["every occurrence, any case", "Cat cat CAT", "cat", [["Cat", true], [" ", false], ["cat", true], [" ", false], ["CAT", true]]],
    ["no query", "abc", "", [["abc", false]]],
    ["no match", "abc", "x", [["abc", false]]],
    ["pattern characters are literal", "a.b axb", ".b", [["a", false], [".b", true], [" axb", false]]],
    ["a letter whose lower case is longer", "İstanbul", "stan", [["İ", false], ["stan", true], ["bul", false]]],
  ])("%s", (_name, source, query, parts) => {
    expect(highlightParts(source, query).map((p) => [p.text, p.hit])).toEqual(parts);
  });
});
