// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Composer, TYPING_IDLE_MS } from "./Composer";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function renderComposer() {
  const sent: string[] = [];
  const typing: boolean[] = [];
  render(<Composer name="Bob" inputRef={createRef()} onSend={(text) => sent.push(text)} onTyping={(t) => typing.push(t)} />);
  const field = screen.getByRole<HTMLTextAreaElement>("textbox", { name: "Message Bob" });
  const type = (value: string) => fireEvent.change(field, { target: { value } });
  return { sent, typing, field, type };
}

describe("Composer", () => {
  it("is a one-row field named for the peer that takes at most 5000 characters", () => {
    const { field } = renderComposer();
    expect(field.placeholder).toBe("Message Bob...");
    expect(field.rows).toBe(1);
    expect(field.maxLength).toBe(5000);
  });

  it.each([
    { length: 4500, counter: null, danger: false },
    { length: 4501, counter: "4501/5000", danger: false },
    { length: 4999, counter: "4999/5000", danger: false },
    { length: 5000, counter: "5000/5000", danger: true },
  ])("$length characters: counter $counter", ({ length, counter, danger }) => {
    const { type } = renderComposer();
    type("x".repeat(length));
    const shown = screen.queryByText(/^\d+\/5000$/);
    expect(shown?.textContent ?? null).toBe(counter);
    expect(shown?.classList.contains("at-limit") ?? false).toBe(danger);
  });

  it("sends the trimmed text on Enter and clears the field; Shift+Enter and blank text send nothing", () => {
    const { sent, field, type } = renderComposer();
    type("  hello\nthere  ");
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(sent).toEqual([]);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(sent).toEqual(["hello\nthere"]);
    expect(field.value).toBe("");
    type("   ");
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Send message" }));
    expect(sent).toEqual(["hello\nthere"]);
  });

  it("refuses a pasted text over the limit", () => {
    const { sent, field, type } = renderComposer();
    type("y".repeat(5001));
    fireEvent.keyDown(field, { key: "Enter" });
    expect(sent).toEqual([]);
  });

  it("reports typing while there is text, and its end after two idle seconds, on clearing or on sending", () => {
    vi.useFakeTimers();
    const { typing, field, type } = renderComposer();
    type("h");
    type("hi");
    expect(typing).toEqual([true, true]);
    act(() => {
      vi.advanceTimersByTime(TYPING_IDLE_MS - 1);
    });
    expect(typing).toEqual([true, true]);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(typing).toEqual([true, true, false]);

    type("again");
    type("  ");
    expect(typing).toEqual([true, true, false, true, false]);
    type("once more");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(typing).toEqual([true, true, false, true, false, true, false]);
    // The timer went with the sending: no second "false".
    act(() => {
      vi.advanceTimersByTime(TYPING_IDLE_MS * 2);
    });
    expect(typing).toHaveLength(7);
  });
});
