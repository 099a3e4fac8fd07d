import { getHostTransport } from "./host-transport";

/** Turns whatever a transport rejected with into the plain error sentence callers expect. */
function asSentence(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/** Calls a native command. Rejects with a plain string: the host's error sentence, unchanged. */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const transport = getHostTransport();
  if (!transport) throw `no host transport installed for command ${command}`;
  try {
    return (await transport.call(command, args)) as T;
  } catch (reason) {
    throw asSentence(reason);
  }
}
