/** One way of reaching the native host: the desktop web view's bridge, the browser-mode bridge, or a test's child process. */
export interface HostTransport {
  /** Resolves with the command's JSON result; rejects with the host's error sentence as a plain string. */
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
}

let installed: HostTransport | null = null;

export function setHostTransport(transport: HostTransport | null): void {
  installed = transport;
}

export function getHostTransport(): HostTransport | null {
  return installed;
}
