import { readStored, writeStored } from "../lib/web-storage";

const DEVICE_ID_KEY = "quorvale:device-id";

/** This installation's random v4 UUID, made on first use and kept from then on. */
export function getDeviceId(): string {
  const stored = readStored(DEVICE_ID_KEY);
  if (stored) return stored;
  const id = crypto.randomUUID();
  writeStored(DEVICE_ID_KEY, id);
  return id;
}
