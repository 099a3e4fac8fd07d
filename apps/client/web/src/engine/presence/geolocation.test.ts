import { createServer, type Server } from "node:http";
import { afterEach, describe, expect, it } from "vitest";
import { memoryStorage } from "../../lib/test-storage";
import { GEO_KEY, getCachedLocation, lookUpLocation, setGeolocationServiceUrl } from "./geolocation";

let server: Server | null = null;

/** A local stand-in for the IP-geolocation service: answers every request with the given status and body. */
async function service(status: number, body: string): Promise<{ url: string; requests: () => number }> {
  let requests = 0;
  server = createServer((_request, response) => {
    requests += 1;
    response.writeHead(status, { "content-type": "application/json" }).end(body);
  });
  await new Promise<void>((done) => server!.listen(0, "127.0.0.1", done));
  const { port } = server.address() as { port: number };
  return { url: `http://127.0.0.1:${port}/json`, requests: () => requests };
}

/** A platform geolocation service that fails, as one without a position does. */
const failingPlatform = {
  getCurrentPosition: (_ok: PositionCallback, fail?: PositionErrorCallback | null) =>
    fail?.({ code: 2, message: "position unavailable" } as GeolocationPositionError),
} as Geolocation;

const platformAt = (latitude: number, longitude: number) =>
  ({
    getCurrentPosition: (ok: PositionCallback) => ok({ coords: { latitude, longitude } } as GeolocationPosition),
  }) as Geolocation;

afterEach(async () => {
  setGeolocationServiceUrl(null);
  await new Promise((done) => (server ? server.close(done) : done(undefined)));
  server = null;
});

describe("getCachedLocation", () => {
  const day = 86_400_000;
  it.each([
    { name: "a fresh entry", stored: { geo: { lat: 1, lng: 2 }, ts: Date.now() - day }, gives: { lat: 1, lng: 2 } },
    { name: "an entry without a time", stored: { geo: { lat: 1, lng: 2 } }, gives: { lat: 1, lng: 2 } },
    { name: "an entry 8 days old", stored: { geo: { lat: 1, lng: 2 }, ts: Date.now() - 8 * day }, gives: null },
    { name: "a text latitude", stored: { geo: { lat: "1", lng: 2 }, ts: Date.now() }, gives: null },
    { name: "unparseable text", stored: "{", gives: null },
  ])("$name", ({ stored, gives }) => {
    const storage = memoryStorage({ [GEO_KEY]: typeof stored === "string" ? stored : JSON.stringify(stored) });
    expect(getCachedLocation(storage)).toEqual(gives);
  });
});

describe("lookUpLocation", () => {
  it("uses the platform's position and stores it; an out-of-range one is dropped", async () => {
    const storage = memoryStorage();
    expect(await lookUpLocation({ geolocation: platformAt(91, 0), storage })).toBeNull();
    expect(storage.values.size).toBe(0);
    expect(await lookUpLocation({ geolocation: platformAt(48.1, 11.6), storage })).toEqual({ lat: 48.1, lng: 11.6 });
    expect(getCachedLocation(storage)).toEqual({ lat: 48.1, lng: 11.6 });
  });

  it("asks no one when no service is configured", async () => {
    const { requests } = await service(200, JSON.stringify({ status: "success", lat: 1, lon: 2 }));
    expect(await lookUpLocation({ geolocation: failingPlatform, storage: memoryStorage() })).toBeNull();
    expect(requests()).toBe(0);
  });

  it.each([
    { name: "a success", status: 200, body: { status: "success", lat: 52.5, lon: 13.4 }, gives: { lat: 52.5, lng: 13.4 } },
    { name: "a failure status in the body", status: 200, body: { status: "fail", lat: 52.5, lon: 13.4 }, gives: null },
    { name: "an error status", status: 500, body: { status: "success", lat: 52.5, lon: 13.4 }, gives: null },
    { name: "a longitude out of range", status: 200, body: { status: "success", lat: 0, lon: 181 }, gives: null },
    { name: "text coordinates", status: 200, body: { status: "success", lat: "52", lon: "13" }, gives: null },
    { name: "a body that is not JSON", status: 200, body: "<html>", gives: null },
  ])("falls back to the configured service: $name", async ({ status, body, gives }) => {
    const { url, requests } = await service(status, typeof body === "string" ? body : JSON.stringify(body));
    setGeolocationServiceUrl(url);
    const storage = memoryStorage();
    expect(await lookUpLocation({ geolocation: failingPlatform, storage })).toEqual(gives);
    expect(requests()).toBe(1);
    expect(getCachedLocation(storage)).toEqual(gives);
  });
});
