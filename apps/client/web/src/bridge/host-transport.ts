import type { FramePart } from "./binary-frame";

/** One way of reaching the native host: the desktop web view's bridge, the browser-mode bridge, or a test's child process. */
export interface HostTransport {
  /** Resolves with the command's JSON result; rejects with the host's error sentence as a plain string. */
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * The same with `parts`, one after another, as the "data" argument, carried as bytes instead of JSON.
   * Transports without binary messages leave it out; callers then send the bytes as a JSON byte array.
   */
  callWithBytes?(command: string, args: Record<string, unknown>, parts: readonly FramePart[]): Promise<unknown>;
}

let installed: HostTransport | null = null;

export function setHostTransport(transport: HostTransport | null): void {
  installed = transport;
}

export function getHostTransport(): HostTransport | null {
  return installed;
}
