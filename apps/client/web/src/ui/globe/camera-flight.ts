import type { GeoPoint } from "../../network/signaling-types";

export interface PointOfView {
  lat: number;
  lng: number;
  altitude: number;
}

export const FLIGHT_MS = 1300;
export const FLIGHT_ALTITUDE = 0.8;

export const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;

/**
 * The camera `elapsedMs` into its flight from `from` to above `to`. It always turns eastward, by the
 * longitude difference taken modulo 360, so a short hop west goes the long way round.
 */
export function flightPoint(from: PointOfView, to: GeoPoint, elapsedMs: number): PointOfView {
  const e = easeOutCubic(Math.min(1, Math.max(0, elapsedMs / FLIGHT_MS)));
  const east = (((to.lng - from.lng) % 360) + 360) % 360;
  const lng = from.lng + east * e;
  return {
    lat: from.lat + (to.lat - from.lat) * e,
    // Back into [-180, 180) so the renderer gets an ordinary longitude.
    lng: ((((lng + 180) % 360) + 360) % 360) - 180,
    altitude: from.altitude + (FLIGHT_ALTITUDE - from.altitude) * e,
  };
}
