import { describe, expect, it } from "vitest";
import { snippetParts } from "./search-snippet";

describe("snippetParts", () => {
  it.each([
    ["plain text stays one part", "see you soon", [{ text: "see you soon", marked: false }]],
    [
      "marks become highlighted parts",
      "...meet at the <mark>station</mark> at <mark>noon</mark>",
      [
        { text: "...meet at the ", marked: false },
        { text: "station", marked: true },
        { text: " at ", marked: false },
        { text: "noon", marked: true },
      ],
    ],
    [
      "any other tag is dropped, inside a mark too",
      '<img src=x onerror="alert(1)"><mark>pay<b>load</b></mark> <script>x()</script>',
      [
        { text: "payload", marked: true },
        { text: " x()", marked: false },
      ],
    ],
    ["an unclosed tag is only text", "a <img src=x onerror=alert(1)", [{ text: "a <img src=x onerror=alert(1)", marked: false }]],
    ["an unclosed mark highlights to the end", "<mark>cut off", [{ text: "cut off", marked: true }]],
    ["empty", "", []],
  ])("%s", (_name, snippet, parts) => {
    expect(snippetParts(snippet)).toEqual(parts);
  });
});
