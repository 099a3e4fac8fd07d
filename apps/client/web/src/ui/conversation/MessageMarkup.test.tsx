// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MessageMarkup } from "./MessageMarkup";

afterEach(cleanup);

describe("MessageMarkup", () => {
  it("puts a peer's HTML on the page as text, never as elements", () => {
    const body = `<img src=x onerror="alert(1)"><script>alert(2)</script>`;
    const { container } = render(<MessageMarkup body={body} />);
    expect(container.querySelector("img, script")).toBeNull();
    expect(container.textContent).toBe(body);
  });

  it("opens only web links, in a new window without opener or referrer", () => {
    const { container } = render(<MessageMarkup body="[a](https://a.example) [b](javascript:alert(1)) http://c.example." />);
    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => [a.textContent, a.getAttribute("href"), a.target, a.rel])).toEqual([
      ["a", "https://a.example", "_blank", "noopener noreferrer"],
      ["http://c.example", "http://c.example", "_blank", "noopener noreferrer"],
    ]);
    expect(container.textContent).toContain("[b](javascript:alert(1))");
  });

  it("highlights in plain, bold and italic text only", () => {
    const body = "cat **cat** *cat* `cat` ~~cat~~ [cat](https://cat.example)\n```\ncat\n```";
    const { container } = render(<MessageMarkup body={body} highlight="CAT" />);
    expect([...container.querySelectorAll("mark")].map((mark) => mark.parentElement!.tagName)).toEqual(["P", "STRONG", "EM"]);
    expect(container.querySelector("pre code")!.textContent).toBe("cat\n");
  });
});
