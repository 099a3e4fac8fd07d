import { log } from "../../diagnostics/logger";
import { readStored, writeStored, type KeyValueStorage, pageStorage } from "../../lib/web-storage";
import type { GeoPoint } from "../../network/signaling-types";

export const GEO_KEY = "quorvale:geo";
/** A cached location older than this is not announced: the user may have moved. */
export const GEO_MAX_AGE_MS = 604_800_000;
const LOOKUP_TIMEOUT_MS = 4000;
const PLATFORM_MAX_AGE_MS = 3_600_000;

let serviceUrl: string | null = null;

/**
 * The IP-geolocation service to ask when the platform has no position. None by default: no address
 * of the user is sent to a third party unless the user configured one.
 */
export function setGeolocationServiceUrl(url: string | null): void {
  serviceUrl = url && url.length > 0 ? url : null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function inRange(lat: unknown, lng: unknown): GeoPoint | null {
  if (typeof lat !== "number" || typeof lng !== "number") return null;
  if (!(lat >= -90 && lat <= 90 && lng >= -180 && lng <= 180)) return null;
  return { lat, lng };
}

export function getCachedLocation(storage: KeyValueStorage | null = pageStorage()): GeoPoint | null {
  const text = readStored(GEO_KEY, storage);
  if (text === null) return null;
  try {
    const cached: unknown = JSON.parse(text);
    if (!isRecord(cached) || !isRecord(cached.geo)) return null;
    const geo = cached.geo;
    if (typeof geo.lat !== "number" || typeof geo.lng !== "number") return null;
    if (typeof cached.ts === "number" && Date.now() - cached.ts > GEO_MAX_AGE_MS) return null;
    return { lat: geo.lat, lng: geo.lng };
  } catch {
    return null;
  }
}

function remember(geo: GeoPoint, storage: KeyValueStorage | null): GeoPoint {
  writeStored(GEO_KEY, JSON.stringify({ geo, ts: Date.now() }), storage);
  return geo;
}

function platformPosition(geolocation: Geolocation): Promise<GeolocationPosition> {
  return new Promise((resolve, reject) =>
    geolocation.getCurrentPosition(resolve, reject, {
      enableHighAccuracy: false,
      timeout: LOOKUP_TIMEOUT_MS,
      maximumAge: PLATFORM_MAX_AGE_MS,
    }),
  );
}

async function askService(url: string, storage: KeyValueStorage | null): Promise<GeoPoint | null> {
  try {
    const response = await fetch(url, { signal: AbortSignal.timeout(LOOKUP_TIMEOUT_MS) });
    if (!response.ok) return null;
    const body: unknown = await response.json();
    if (!isRecord(body) || body.status !== "success") return null;
    const geo = inRange(body.lat, body.lon);
    return geo && remember(geo, storage);
  } catch {
    return null;
  }
}

export interface LookUpOptions {
  geolocation?: Geolocation | null;
  storage?: KeyValueStorage | null;
}

/** The platform's position, else the configured web service's answer; nothing when neither gives one. */
export async function lookUpLocation(options: LookUpOptions = {}): Promise<GeoPoint | null> {
  const geolocation = options.geolocation === undefined ? globalThis.navigator?.geolocation : options.geolocation;
  const storage = options.storage === undefined ? pageStorage() : options.storage;
  if (!geolocation) return null;
  try {
    const position = await platformPosition(geolocation);
    const geo = inRange(position.coords.latitude, position.coords.longitude);
    return geo && remember(geo, storage);
  } catch (error) {
    log.discovery.info("geolocation unavailable:", isRecord(error) ? error.message : error);
    return serviceUrl ? askService(serviceUrl, storage) : null;
  }
}
