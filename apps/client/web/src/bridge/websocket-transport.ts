import type { HostTransport } from "./host-transport";

interface Pending {
  command: string;
  resolve(value: unknown): void;
  reject(reason: string): void;
}

interface Answer {
  id?: unknown;
  ok?: unknown;
  error?: unknown;
}

/** The bridge's address on the page's own origin: ws://127.0.0.1:{port}/bridge. */
export function bridgeUrl(location: Pick<Location, "host">): string {
  return `ws://${location.host}/bridge`;
}

/**
 * The browser-mode bridge: one WebSocket to the host carrying {id, cmd, args} and answered with
 * {id, ok} or {id, error}. The host answers in arrival order; ids still match answers to calls.
 */
export class WebSocketTransport implements HostTransport {
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;

  private constructor(private readonly socket: WebSocket) {
    socket.addEventListener("message", (event) => this.receive(event.data));
    socket.addEventListener("close", () => this.failAll());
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
        reject(new Error(`host bridge refused at ${url}`));
      };
      socket.addEventListener("open", opened, { once: true });
      socket.addEventListener("close", refused, { once: true });
    });
  }

  call(command: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.socket.readyState !== WebSocket.OPEN) {
      return Promise.reject(`host bridge closed, cannot run ${command}`);
    }
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { command, resolve, reject });
      this.socket.send(JSON.stringify({ id, cmd: command, args }));
    });
  }

  close(): void {
    this.socket.close();
  }

  private receive(data: unknown): void {
    if (typeof data !== "string") return;
    let answer: Answer;
    try {
      answer = JSON.parse(data) as Answer;
    } catch {
      return;
    }
    if (typeof answer.id !== "number") return;
    const call = this.pending.get(answer.id);
    if (!call) return;
    this.pending.delete(answer.id);
    if ("error" in answer) call.reject(String(answer.error));
    else call.resolve(answer.ok ?? null);
  }

  private failAll(): void {
    for (const call of this.pending.values()) call.reject(`host bridge closed during ${call.command}`);
    this.pending.clear();
  }
}
