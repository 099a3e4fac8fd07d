import { decodeFrame, FrameBuilder, type FramePart } from "./binary-frame";

interface Pending {
  command: string;
  resolve(value: unknown): void;
  reject(reason: string): void;
}

/**
 * The host's request protocol, shared by its transports: each call goes out as {id, cmd, args}
 * and is settled by the {id, ok} or {id, error} answer carrying the same id. Transports that carry
 * binary messages also send calls with bytes as frames, and get bytes back as frames (binary-frame.ts).
 */
export class PendingCalls {
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private readonly frames = new FrameBuilder();

  /** Hands the request text to `send` and resolves with the answer's value. */
  start(command: string, args: Record<string, unknown>, send: (request: string) => void): Promise<unknown> {
    return this.register(command, (id) => send(JSON.stringify({ id, cmd: command, args })));
  }

  /**
   * The same with `parts`, one after another, as the call's "data" argument, sent as one frame. The
   * frame's memory is used again by the next call: `send` must copy it, as a socket's send does.
   */
  startWithBytes(
    command: string,
    args: Record<string, unknown>,
    parts: readonly FramePart[],
    send: (frame: Uint8Array<ArrayBuffer>) => void,
  ): Promise<unknown> {
    return this.register(command, (id) => send(this.frames.build({ id, cmd: command, args }, parts)));
  }

  private register(command: string, send: (id: number) => void): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { command, resolve, reject });
      send(id);
    });
  }

  /** Settles the call an answer names; text that is no answer to a waiting call is ignored. */
  answer(text: string): void {
    let answer: unknown;
    try {
      answer = JSON.parse(text);
    } catch {
      return;
    }
    // A bare value such as `null` parses too, and must not stop the reader.
    if (typeof answer !== "object" || answer === null) return;
    const call = this.take(answer);
    if (!call) return;
    if ("error" in answer) call.reject(String(answer.error));
    else call.resolve((answer as { ok?: unknown }).ok ?? null);
  }

  /** Settles the call a binary answer names with its bytes; anything else is ignored. */
  answerFrame(buffer: ArrayBuffer): void {
    const frame = decodeFrame(buffer);
    if (typeof frame?.head !== "object" || frame.head === null) return;
    this.take(frame.head)?.resolve(frame.bytes);
  }

  private take(answer: object): Pending | undefined {
    const { id } = answer as { id?: unknown };
    if (typeof id !== "number") return undefined;
    const call = this.pending.get(id);
    this.pending.delete(id);
    return call;
  }

  /** Rejects every waiting call with the sentence made for its command. */
  failAll(reason: (command: string) => string): void {
    for (const call of this.pending.values()) call.reject(reason(call.command));
    this.pending.clear();
  }
}
