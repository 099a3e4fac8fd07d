// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { AddContactDialog } from "./AddContactDialog";

afterEach(cleanup);

function open() {
  const sent: string[] = [];
  let closed = 0;
  render(<AddContactDialog onSend={(peerId) => sent.push(peerId)} onClose={() => (closed += 1)} />);
  const field = screen.getByLabelText("Peer ID");
  const send = screen.getByRole("button", { name: "Send Request" });
  return { sent, closed: () => closed, field, send };
}

describe("AddContactDialog", () => {
  it.each([
    { input: "a".repeat(63), error: true, enabled: false },
    { input: "g".repeat(64), error: true, enabled: false },
    { input: "", error: false, enabled: false },
    { input: ` ${"A".repeat(64)} `, error: false, enabled: true },
  ])("input of $input.length characters: error $error, send enabled $enabled", ({ input, error, enabled }) => {
    const { field, send } = open();
    fireEvent.change(field, { target: { value: input } });
    expect(screen.queryByText("Invalid peer ID format (must be 64 hex characters)") !== null).toBe(error);
    expect((send as HTMLButtonElement).disabled).toBe(!enabled);
  });

  it("sends an upper-case id folded to lower case, then closes", () => {
    const { field, send, sent, closed } = open();
    fireEvent.change(field, { target: { value: "AB".repeat(32) } });
    fireEvent.click(send);
    expect(sent).toEqual(["ab".repeat(32)]);
    expect(closed()).toBe(1);
  });

  it("closes on Escape without sending", () => {
    const { sent, closed } = open();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(sent).toEqual([]);
    expect(closed()).toBe(1);
  });
});
