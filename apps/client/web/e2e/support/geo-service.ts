import { createServer } from "node:http";

export interface GeoService {
  /** The look-up address that answers with the position given for `name`. */
  urlFor(name: string): string;
  close(): Promise<void>;
}

/** An IP-geolocation look-up on loopback that places each user where the scenario says. */
export async function startGeoService(positions: Record<string, { lat: number; lng: number }>): Promise<GeoService> {
  const server = createServer((request, response) => {
    const position = positions[(request.url ?? "").slice(1)];
    response.setHeader("Content-Type", "application/json");
    response.setHeader("Access-Control-Allow-Origin", "*");
    response.end(JSON.stringify(position ? { status: "success", lat: position.lat, lon: position.lng } : { status: "fail" }));
  });
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    urlFor: (name) => `http://127.0.0.1:${port}/${name}`,
    close: () => new Promise((closed) => server.close(() => closed())),
  };
}
