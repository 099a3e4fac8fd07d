export const PROTOCOL_VERSION = 1;

/** The JSON text of a peer message, stamped with our protocol version. */
export function wire(message: { type: string } & Record<string, unknown>): string {
  return JSON.stringify({ ...message, v: PROTOCOL_VERSION });
}
