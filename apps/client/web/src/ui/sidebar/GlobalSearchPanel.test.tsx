// @vitest-environment jsdom
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "../../bridge/invoke";
import { useRealHostPerTest } from "../../bridge/test-host";
import { GlobalSearchPanel } from "./GlobalSearchPanel";

const host = useRealHostPerTest();
afterEach(cleanup);
// Each search waits for the debounce and then a real host; a loaded machine needs more than a second.
configure({ asyncUtilTimeout: 10_000 });

async function index(messageId: string, plaintextBody: string, senderName: string): Promise<void> {
  await invoke("db_index_message", { message: { messageId, plaintextBody, senderName, timestamp: Date.UTC(2026, 0, 1, 9, 5) } });
}

function openPanel() {
  const chosen: string[] = [];
  let closed = 0;
  render(<GlobalSearchPanel onSelect={(id) => chosen.push(id)} onClose={() => (closed += 1)} />);
  const field = screen.getByPlaceholderText("Search all messages...");
  const type = (text: string) => fireEvent.change(field, { target: { value: text } });
  return { chosen, closed: () => closed, field, type };
}

const searches = () => host.current().calls.filter((call) => call.command === "db_search_messages").map((call) => call.args.query);

describe("GlobalSearchPanel", () => {
  it("searches once when typing pauses and shows each hit's sender and highlighted snippet", async () => {
    await index("m1", "the zephyr came through at noon", "Dana");
    await index("m2", "nothing to see", "");
    const panel = openPanel();
    expect(document.activeElement).toBe(panel.field);
    for (const text of ["z", "ze", "zeph", "zephyr"]) panel.type(text);
    const hit = await screen.findByRole("button", { name: /Dana/ });
    expect(searches()).toEqual(["zephyr"]);
    expect(hit.querySelector("mark")?.textContent).toBe("zephyr");
    expect(hit.querySelector(".search-snippet")?.textContent).toBe("the zephyr came through at noon");

    fireEvent.click(hit);
    expect(panel.chosen).toEqual(["m1"]);
    expect(panel.closed()).toBe(1);
  });

  it("shows markup from a message as removed, never as elements", async () => {
    await index("m1", '<img src=x onerror="globalThis.pwned=1"> zephyr <b>bold</b>', "Mallory");
    openPanel().type("zephyr");
    const hit = await screen.findByRole("button", { name: /Mallory/ });
    expect(hit.querySelector(".search-snippet")?.innerHTML).toBe(" <mark>zephyr</mark> bold");
    expect((globalThis as { pwned?: number }).pwned).toBeUndefined();
  });

  it("names a hit without a sender Unknown, says when nothing matched, and a failing query shows no results", async () => {
    await index("m1", "zephyr", "");
    const panel = openPanel();
    panel.type("zephyr");
    await screen.findByText("Unknown");
    panel.type("absent");
    await screen.findByText("No results found");
    panel.type('"');
    await waitFor(() => expect(searches()).toEqual(["zephyr", "absent", '"']));
    await screen.findByText("No results found");
  });

  it("closes on Escape and on its close button", () => {
    const panel = openPanel();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Close search" }));
    expect(panel.closed()).toBe(2);
  });
});
