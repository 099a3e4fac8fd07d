// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { MessageStatus } from "../../engine/message-store";
import { StatusMark } from "./StatusMark";

afterEach(cleanup);

describe("StatusMark", () => {
  it.each<[MessageStatus, string, string]>([
    ["read", "✓✓", "Read by recipient"],
    ["delivered", "✓✓", "Delivered to peer"],
    ["sent", "✓", "Sent to network"],
    ["queued", "●", "Queued — peer is offline"],
    ["failed", "✗", "Failed to send"],
  ])("%s: %s with the tooltip %s", (status, mark, tooltip) => {
    const { container } = render(<StatusMark status={status} />);
    const shown = container.firstElementChild as HTMLElement;
    expect(shown.textContent).toBe(mark);
    expect(shown.title).toBe(tooltip);
    // Read and delivered share a mark; the colour tells them apart.
    expect(shown.className).toContain(`status-${status}`);
  });
});
