import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AWAKE_MS, DrawingSchedule, isSoftwareRenderer } from "./drawing-schedule";

/** A stand-in for the renderer's frame loop that records whether it runs. */
function frameLoop() {
  const loop = { running: true, pauseAnimation: () => (loop.running = false), resumeAnimation: () => (loop.running = true) };
  return loop;
}

describe("the globe's drawing schedule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    { drawing: "with a graphics processor", software: false, stillAfterAWhile: true },
    { drawing: "in software", software: true, stillAfterAWhile: false },
  ])("keeps drawing $drawing only as long as it must", ({ software, stillAfterAWhile }) => {
    const loop = frameLoop();
    const schedule = new DrawingSchedule(loop, software);
    vi.advanceTimersByTime(AWAKE_MS - 1);
    expect(loop.running).toBe(true);
    vi.advanceTimersByTime(1);
    expect(loop.running).toBe(stillAfterAWhile);

    // The user turns it: it draws again, and each further move keeps it drawing.
    schedule.wake();
    expect(loop.running).toBe(true);
    vi.advanceTimersByTime(AWAKE_MS - 1);
    schedule.wake();
    vi.advanceTimersByTime(AWAKE_MS - 1);
    expect(loop.running).toBe(true);
    vi.advanceTimersByTime(1);
    expect(loop.running).toBe(stillAfterAWhile);
  });

  it.each([false, true])("never draws while it cannot be seen (software: %s), and goes on once it can", (software) => {
    const loop = frameLoop();
    const schedule = new DrawingSchedule(loop, software);
    schedule.setVisible(false);
    expect(loop.running).toBe(false);
    schedule.wake();
    expect(loop.running).toBe(false);
    schedule.setVisible(true);
    expect(loop.running).toBe(true);
  });
});

it.each([
  ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true],
  ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
  ["ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0)", true],
  ["ANGLE (Intel, Mesa Intel(R) UHD Graphics 620 (KBL GT2), OpenGL 4.6)", false],
  ["ANGLE (NVIDIA Corporation, NVIDIA GeForce RTX 3060/PCIe/SSE2, OpenGL 4.5.0)", false],
])("tells a software renderer by its name: %s", (renderer, software) => {
  expect(isSoftwareRenderer(renderer)).toBe(software);
});
