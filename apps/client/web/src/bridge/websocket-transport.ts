import type { FramePart } from "./binary-frame";
import type { HostTransport } from "./host-transport";
import { PendingCalls } from "./pending-calls";

/** The bridge's address on the page's own origin with the launch's token: ws://127.0.0.1:{port}/bridge?token=…. */
export function bridgeUrl(location: Pick<Location, "host">, token: string): string {
  return `ws://${location.host}/bridge?token=${encodeURIComponent(token)}`;
}

/**
 * The browser-mode bridge: one WebSocket to the host carrying {id, cmd, args} and answered with
 * {id, ok} or {id, error}; file data goes both ways as binary frames. The host answers in arrival
 * order; ids still match answers to calls.
 */
export class WebSocketTransport implements HostTransport {
  private readonly pending = new PendingCalls();

  private constructor(private readonly socket: WebSocket) {
    socket.binaryType = "arraybuffer";
    socket.addEventListener("message", (event) => {
      if (typeof event.data === "string") this.pending.answer(event.data);
      else if (event.data instanceof ArrayBuffer) this.pending.answerFrame(event.data);
    });
    socket.addEventListener("close", () => this.pending.failAll((command) => `host bridge closed during ${command}`));
  }

  /** Resolves once the socket is open; rejects when the host refuses or cannot be reached. */
  static connect(url: string): Promise<WebSocketTransport> {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      const opened = () => {
        socket.removeEventListener("close", refused);
        resolve(new WebSocketTransport(socket));
      };
      const refused = () => {
        socket.removeEventListener("open", opened);
        // Without the query: the token in it stays out of logs and crash reports.
        reject(new Error(`host bridge refused at ${url.split("?")[0]}`));
      };
      socket.addEventListener("open", opened, { once: true });
      socket.addEventListener("close", refused, { once: true });
    });
  }

  call(command: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.socket.readyState !== WebSocket.OPEN) {
      return Promise.reject(`host bridge closed, cannot run ${command}`);
    }
    return this.pending.start(command, args, (request) => this.socket.send(request));
  }

  callWithBytes(command: string, args: Record<string, unknown>, parts: readonly FramePart[]): Promise<unknown> {
    if (this.socket.readyState !== WebSocket.OPEN) {
      return Promise.reject(`host bridge closed, cannot run ${command}`);
    }
    return this.pending.startWithBytes(command, args, parts, (frame) => this.socket.send(frame));
  }

  close(): void {
    this.socket.close();
  }
}
