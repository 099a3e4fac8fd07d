import { describe, expect, it } from "vitest";
import { flightPoint, FLIGHT_ALTITUDE, FLIGHT_MS } from "./camera-flight";

describe("flightPoint", () => {
  const from = { lat: 0, lng: 0, altitude: 2.5 };

  it("starts where the camera is and ends above the target", () => {
    expect(flightPoint(from, { lat: 48, lng: 11 }, 0)).toEqual(from);
    const end = flightPoint(from, { lat: 48, lng: 11 }, FLIGHT_MS);
    expect(end.lat).toBeCloseTo(48, 9);
    expect(end.lng).toBeCloseTo(11, 9);
    expect(end.altitude).toBeCloseTo(FLIGHT_ALTITUDE, 9);
    expect(flightPoint(from, { lat: 48, lng: 11 }, 10 * FLIGHT_MS)).toEqual(end);
  });

  it.each([
    // A target 10 degrees west is reached by turning 350 degrees east.
    ["west", { lat: 0, lng: -10 }, 175],
    ["east", { lat: 0, lng: 170 }, 85],
  ])("turns eastward when the target lies %s", (_where, to, halfwayLng) => {
    // The time at which the eased progress is one half.
    const halfwayMs = FLIGHT_MS * (1 - Math.cbrt(0.5));
    expect(flightPoint(from, to, halfwayMs).lng).toBeCloseTo(halfwayLng, 6);
  });

  it("eases out: most of the way is done early", () => {
    const at = (ms: number) => flightPoint(from, { lat: 80, lng: 0 }, ms).lat;
    expect(at(FLIGHT_MS / 2)).toBeCloseTo(70, 9);
  });
});
