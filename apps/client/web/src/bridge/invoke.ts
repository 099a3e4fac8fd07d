import { partBytes, type FramePart } from "./binary-frame";
import { getHostTransport, type HostTransport } from "./host-transport";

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

async function settle<T>(command: string, transport: HostTransport | null, run: (transport: HostTransport) => Promise<unknown>): Promise<T> {
  if (!transport) throw `no host transport installed for command ${command}`;
  try {
    return (await run(transport)) as T;
  } catch (reason) {
    throw asSentence(reason);
  }
}

/** Calls a native command. Rejects with a plain string: the host's error sentence, unchanged. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeOn<T>(getHostTransport(), command, args);
}

/** `invoke` through the transport given. */
export function invokeOn<T>(transport: HostTransport | null, command: string, args: Record<string, unknown> = {}): Promise<T> {
  return settle<T>(command, transport, (host) => host.call(command, args));
}

/**
 * Calls a native command with `parts`, one after another, as its "data" argument: as bytes where the
 * transport carries them, else as the JSON byte array every command also takes.
 */
export function invokeWithBytesOn<T>(
  transport: HostTransport | null,
  command: string,
  args: Record<string, unknown>,
  parts: readonly FramePart[],
): Promise<T> {
  return settle<T>(command, transport, (host) =>
    host.callWithBytes
      ? host.callWithBytes(command, args, parts)
      : host.call(command, { ...args, data: parts.flatMap((part) => Array.from(partBytes(part))) }),
  );
}

/** Calls a native command that answers with bytes, which come as a binary frame or a JSON byte array. */
export async function invokeForBytesOn(transport: HostTransport | null, command: string, args: Record<string, unknown>): Promise<Uint8Array> {
  const result = await invokeOn<unknown>(transport, command, args);
  if (result instanceof Uint8Array) return result;
  if (Array.isArray(result)) return Uint8Array.from(result as number[]);
  throw `unexpected answer to ${command}: not bytes`;
}
