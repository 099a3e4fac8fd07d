import type { Locator } from "playwright-core";

export interface PlayingState {
  playing: boolean;
  liveVideo: boolean;
  audioTracks: number;
  width: number;
  height: number;
}

/** What a video element plays: whether frames are coming, its stream's tracks and the picture size. */
export function playingState(video: Locator): Promise<PlayingState> {
  return video.evaluate((element: HTMLVideoElement) => {
    const stream = element.srcObject as MediaStream | null;
    return {
      playing: !element.paused && element.readyState >= 2 && element.currentTime > 0,
      liveVideo: stream?.getVideoTracks().some((track) => track.readyState === "live") ?? false,
      audioTracks: stream?.getAudioTracks().length ?? 0,
      width: element.videoWidth,
      height: element.videoHeight,
    };
  });
}

/** The mean brightness (0–255) of the frame the element shows now. */
export function frameBrightness(video: Locator): Promise<number> {
  return video.evaluate((element: HTMLVideoElement) => {
    const canvas = document.createElement("canvas");
    canvas.width = 32;
    canvas.height = 18;
    const context = canvas.getContext("2d")!;
    context.drawImage(element, 0, 0, canvas.width, canvas.height);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let sum = 0;
    for (let i = 0; i < data.length; i += 4) sum += (data[i]! + data[i + 1]! + data[i + 2]!) / 3;
    return sum / (data.length / 4);
  });
}

/** The loudest sample (0–1) heard on the element's stream over the given time; the fake microphone beeps. */
export function peakLoudness(media: Locator, listenMs: number): Promise<number> {
  return media.evaluate(async (element: HTMLMediaElement, ms: number) => {
    const context = new AudioContext();
    await context.resume();
    const analyser = context.createAnalyser();
    context.createMediaStreamSource(element.srcObject as MediaStream).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let peak = 0;
    const until = performance.now() + ms;
    while (performance.now() < until) {
      analyser.getFloatTimeDomainData(samples);
      for (const sample of samples) peak = Math.max(peak, Math.abs(sample));
      await new Promise((done) => setTimeout(done, 20));
    }
    await context.close();
    return peak;
  }, listenMs);
}
