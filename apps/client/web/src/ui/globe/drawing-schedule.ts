/** What the schedule starts and stops: the globe renderer's own frame loop. */
export interface Animated {
  pauseAnimation(): unknown;
  resumeAnimation(): unknown;
}

/** How long the globe keeps drawing after something changed, where every frame is drawn in software. */
export const AWAKE_MS = 3000;

/**
 * When the globe draws. Never while it cannot be seen (a hidden window, or scrolled or covered out of
 * view). Where WebGL runs in software, a frame costs the page's main thread tens of milliseconds, so a
 * globe drawing without pause leaves nothing for messages: there it draws only for a while after
 * something changed (its image loaded, the map changed, the user turned it) and then holds still.
 */
export class DrawingSchedule {
  private visible = true;
  private awake = true;
  private running = true;
  private sleepTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly target: Animated,
    private readonly software: boolean,
  ) {
    this.wake();
  }

  setVisible(visible: boolean): void {
    this.visible = visible;
    this.apply();
  }

  /** Something on the globe changed or the user moves it: draw (again) for a while. */
  wake(): void {
    this.awake = true;
    clearTimeout(this.sleepTimer);
    if (this.software) {
      this.sleepTimer = setTimeout(() => {
        this.awake = false;
        this.apply();
      }, AWAKE_MS);
    }
    this.apply();
  }

  dispose(): void {
    clearTimeout(this.sleepTimer);
  }

  private apply(): void {
    const run = this.visible && this.awake;
    if (run === this.running) return;
    this.running = run;
    if (run) this.target.resumeAnimation();
    else this.target.pauseAnimation();
  }
}

/** Renderer names of WebGL drawn on the processor: Chromium's SwiftShader, Mesa's llvmpipe and softpipe, Windows' basic driver. */
const SOFTWARE_RENDERER = /swiftshader|llvmpipe|softpipe|software|basic render driver/i;

export function isSoftwareRenderer(renderer: string): boolean {
  return SOFTWARE_RENDERER.test(renderer);
}

let softwareDrawing: boolean | undefined;

/** Whether this browser draws WebGL without a graphics processor, by the name of its renderer. */
export function drawsInSoftware(): boolean {
  if (softwareDrawing === undefined) {
    const context = document.createElement("canvas").getContext("webgl");
    if (!context) return (softwareDrawing = true);
    const names = context.getExtension("WEBGL_debug_renderer_info");
    softwareDrawing = isSoftwareRenderer(String(context.getParameter(names ? names.UNMASKED_RENDERER_WEBGL : context.RENDERER)));
    context.getExtension("WEBGL_lose_context")?.loseContext();
  }
  return softwareDrawing;
}
