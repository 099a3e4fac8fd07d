interface Pending {
  command: string;
  resolve(value: unknown): void;
  reject(reason: string): void;
}

/**
 * The host's request protocol, shared by its transports: each call goes out as {id, cmd, args}
 * and is settled by the {id, ok} or {id, error} answer carrying the same id.
 */
export class PendingCalls {
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;

  /** Hands the request text to `send` and resolves with the answer's value. */
  start(command: string, args: Record<string, unknown>, send: (request: string) => void): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { command, resolve, reject });
      send(JSON.stringify({ id, cmd: command, args }));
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
    const { id } = answer as { id?: unknown };
    if (typeof id !== "number") return;
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    if ("error" in answer) call.reject(String(answer.error));
    else call.resolve((answer as { ok?: unknown }).ok ?? null);
  }

  /** Rejects every waiting call with the sentence made for its command. */
  failAll(reason: (command: string) => string): void {
    for (const call of this.pending.values()) call.reject(reason(call.command));
    this.pending.clear();
  }
}
