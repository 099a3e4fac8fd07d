import { useEffect, useRef } from "react";
import { AUDIO_OUTPUT_KEY } from "../../engine/calls";
import { readStored } from "../../lib/web-storage";

/** Plays a stream through a real media element; remote audio goes to the chosen speaker where the platform allows. */
export function MediaPlayer({
  stream,
  kind,
  className,
  muted = false,
}: {
  stream: MediaStream;
  kind: "video" | "audio";
  className?: string;
  muted?: boolean;
}) {
  const ref = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    element.srcObject = stream;
    const speaker = readStored(AUDIO_OUTPUT_KEY);
    if (!muted && speaker && typeof element.setSinkId === "function") element.setSinkId(speaker).catch(() => undefined);
    element.play().catch(() => undefined);
  }, [stream, muted]);
  if (kind === "audio") return <audio ref={ref} className="hidden-audio" autoPlay />;
  return <video ref={ref} className={className} autoPlay playsInline muted={muted} />;
}
