import type { GlobeInstance } from "globe.gl";
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { log } from "../../diagnostics/logger";
import type { NetworkTopology } from "../../network/signaling-types";
import { flightPoint, FLIGHT_MS, type PointOfView } from "./camera-flight";
import { DrawingSchedule, drawsInSoftware } from "./drawing-schedule";
import { globeArcs, globeMarkers, localPosition, type GlobeArc, type GlobeMarker } from "./globe-layout";
import "./globe.css";

/** Shipped with the page and served by the host: nothing is loaded from the internet. */
export const EARTH_TEXTURE_URL = "/globe/earth-blue-marble.jpg";
const ATMOSPHERE_COLOR = "#334155";
const ATMOSPHERE_ALTITUDE = 0.15;
const MARKER_ALTITUDE = 0.01;
const DASH_PERIOD_MS = 2000;
const MIN_HEIGHT_PX = 400;

const ARC_STYLE = {
  peer: { color: "rgba(59, 130, 246, 0.45)", dash: 0.6, gap: 0.3, stroke: 0.3 },
  server: { color: "rgba(245, 158, 11, 0.5)", dash: 0.4, gap: 0.2, stroke: 0.5 },
} as const;

const arcStyle = (arc: object) => ARC_STYLE[(arc as GlobeArc).kind];

/** What we set on the renderer's orbit controls (their own types come with a package we do not install). */
interface CameraControls {
  autoRotate: boolean;
  enableDamping: boolean;
}

/**
 * A marker is a real element over the canvas: a triangle for a server, a dot for a peer. Its label is
 * text (names come from the network) and shows while the pointer is over it.
 */
function markerElement(marker: GlobeMarker, onSelectNode: (url: string) => void, onSelectPeer: (peerId: string) => void) {
  const element = document.createElement("button");
  element.type = "button";
  element.className = marker.kind === "server" ? "globe-marker server" : `globe-marker peer${marker.self ? " self" : ""}`;
  element.setAttribute("aria-label", marker.label);
  if (marker.kind === "server") element.dataset.serverUrl = marker.url;
  else element.dataset.peerId = marker.peerId;
  const label = document.createElement("span");
  label.className = "globe-label";
  label.textContent = marker.label;
  element.append(label);
  element.addEventListener("click", () => (marker.kind === "server" ? onSelectNode(marker.url) : onSelectPeer(marker.peerId)));
  return element;
}

function createGlobe(Globe: typeof import("globe.gl").default, element: HTMLElement): GlobeInstance {
  const globe = new Globe(element, { animateIn: false })
    .backgroundColor("rgba(0, 0, 0, 0)")
    .globeImageUrl(EARTH_TEXTURE_URL)
    .showAtmosphere(true)
    .atmosphereColor(ATMOSPHERE_COLOR)
    .atmosphereAltitude(ATMOSPHERE_ALTITUDE)
    .htmlLat("lat")
    .htmlLng("lng")
    .htmlAltitude(MARKER_ALTITUDE)
    .htmlTransitionDuration(0)
    .arcColor((arc: object) => [arcStyle(arc).color, arcStyle(arc).color])
    .arcDashLength((arc) => arcStyle(arc).dash)
    .arcDashGap((arc) => arcStyle(arc).gap)
    .arcStroke((arc) => arcStyle(arc).stroke)
    .arcDashAnimateTime(DASH_PERIOD_MS)
    .arcsTransitionDuration(0);
  const controls = globe.controls() as unknown as CameraControls;
  controls.autoRotate = false;
  controls.enableDamping = true;
  return globe;
}

/** The globe renderer and the schedule of its drawing. */
interface LoadedGlobe {
  globe: GlobeInstance;
  drawing: DrawingSchedule;
}

/** Pointer input that turns or zooms the globe, which then needs frames. */
const MOVING_EVENTS = ["pointerdown", "pointermove", "wheel", "touchstart"] as const;

/**
 * Loads the renderer on first use and ends it on removal; null until it has loaded. It draws only while
 * its element can be seen, and where drawing is done in software only after a change or the user's input.
 */
function useGlobe(containerRef: RefObject<HTMLDivElement | null>): LoadedGlobe | null {
  const [loaded, setLoaded] = useState<LoadedGlobe | null>(null);
  useEffect(() => {
    const element = containerRef.current;
    if (!element) return;
    let cancelled = false;
    let instance: GlobeInstance | null = null;
    let drawing: DrawingSchedule | null = null;
    let inView = true;
    const fit = () => instance?.width(element.clientWidth).height(Math.max(MIN_HEIGHT_PX, element.clientHeight));
    const showing = () => drawing?.setVisible(inView && document.visibilityState === "visible");
    const moved = (event: Event) => {
      if (event.type !== "pointermove" || (event as PointerEvent).buttons !== 0) drawing?.wake();
    };
    const resizes = new ResizeObserver(fit);
    const views = new IntersectionObserver(([entry]) => {
      inView = entry?.isIntersecting ?? inView;
      showing();
    });
    import("globe.gl")
      .then(({ default: Globe }) => {
        if (cancelled) return;
        instance = createGlobe(Globe, element);
        drawing = new DrawingSchedule(instance, drawsInSoftware());
        const schedule = drawing;
        instance.onGlobeReady(() => schedule.wake());
        fit();
        resizes.observe(element);
        views.observe(element);
        document.addEventListener("visibilitychange", showing);
        for (const type of MOVING_EVENTS) element.addEventListener(type, moved, { passive: true });
        setLoaded({ globe: instance, drawing });
      })
      .catch((error: unknown) => log.app.warn("globe failed to load:", error));
    return () => {
      cancelled = true;
      resizes.disconnect();
      views.disconnect();
      document.removeEventListener("visibilitychange", showing);
      for (const type of MOVING_EVENTS) element.removeEventListener(type, moved);
      drawing?.dispose();
      instance?._destructor();
      element.replaceChildren();
    };
  }, [containerRef]);
  return loaded;
}

/** Flies the camera once, the first time the local position is known. */
function useFirstFlight(loaded: LoadedGlobe | null, topology: NetworkTopology, localPeerId: string): void {
  const flown = useRef(false);
  const target = localPosition(topology, localPeerId);
  const targetLat = target?.lat;
  const targetLng = target?.lng;
  useEffect(() => {
    if (!loaded || flown.current || targetLat === undefined || targetLng === undefined) return;
    flown.current = true;
    const { globe, drawing } = loaded;
    drawing.wake();
    const from: PointOfView = globe.pointOfView();
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const elapsed = now - start;
      globe.pointOfView(flightPoint(from, { lat: targetLat, lng: targetLng }, elapsed), 0);
      if (elapsed < FLIGHT_MS) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [loaded, targetLat, targetLng]);
}

/** The network map on a 3-D globe: servers, peers, the links between them, and the local user's place. */
export function GlobeView({
  topology,
  localPeerId,
  onSelectNode,
  onSelectPeer,
}: {
  topology: NetworkTopology;
  localPeerId: string;
  onSelectNode: (url: string) => void;
  onSelectPeer: (peerId: string) => void;
}) {
  const containerRef = useRef<HTMLDivElement>(null);
  const loaded = useGlobe(containerRef);
  useFirstFlight(loaded, topology, localPeerId);
  const arcs = useMemo(() => globeArcs(topology), [topology]);
  useEffect(() => {
    if (!loaded) return;
    loaded.globe
      .htmlElementsData(globeMarkers(topology, localPeerId))
      .htmlElement((marker) => markerElement(marker as GlobeMarker, onSelectNode, onSelectPeer))
      .arcsData(arcs);
    loaded.drawing.wake();
  }, [loaded, topology, arcs, localPeerId, onSelectNode, onSelectPeer]);
  return (
    <div
      ref={containerRef}
      className="globe-view"
      role="figure"
      aria-label="Network topology globe showing connected nodes and peers"
      data-ready={loaded !== null}
      // How many arcs the renderer draws: they live in the canvas, where a test cannot count them.
      data-arcs={loaded ? arcs.length : undefined}
    />
  );
}
