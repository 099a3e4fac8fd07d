import { useEffect, useState } from "react";

const NARROW_QUERY = "(max-width: 639px)";

/** Narrower than 640 pixels at the first render, then following the media query. */
export function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < 640);
  useEffect(() => {
    const query = window.matchMedia(NARROW_QUERY);
    const update = () => setNarrow(query.matches);
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, []);
  return narrow;
}
