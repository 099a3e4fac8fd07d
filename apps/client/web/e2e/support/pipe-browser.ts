import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Readable, Writable } from "node:stream";
import { CHROMIUM_ARGS, waitForExit } from "./app-host";

/** A page driven through the few DevTools calls a benchmark needs, nothing else enabled. */
export interface PipePage {
  /** Resolves with the expression's (awaited) value, which must be plain JSON. */
  evaluate<R>(expression: string): Promise<R>;
  /** Runs the function in the page with one JSON argument; it must not refer to anything outside itself. */
  call<A, R>(fn: (arg: A) => R | Promise<R>, arg: A): Promise<R>;
  /** Waits until an element matching the selector is laid out. */
  waitFor(selector: string): Promise<void>;
  /** Waits for the element, then clicks its centre with the real mouse until a click lands on it. */
  clickOn(selector: string): Promise<void>;
  /** Text typed into the focused element. */
  insertText(text: string): Promise<void>;
  /** Any other DevTools call on this page (a profiler, for one). */
  devtools<T>(method: string, params?: object): Promise<T>;
  /** Resolves with the parameters of the page's next DevTools event of that name. */
  nextEvent<T>(method: string): Promise<T>;
  close(): Promise<void>;
}

export interface PipeBrowser {
  /**
   * Resolves once a document whose address passes `landing` has loaded (the address may redirect).
   * `beforeScripts` runs in every document of the page before its own scripts.
   */
  open(url: string, landing: (address: string) => boolean, beforeScripts?: string): Promise<PipePage>;
  /** Grants the origin what the e2e contexts get; camera and microphone let loopback candidates through. */
  grantMedia(origin: string): Promise<void>;
  close(): Promise<void>;
}

const SHOWN_TIMEOUT_MS = 60_000;
const CLICK_ATTEMPTS = 5;

/** In the page: the centre of the first element matching the selector once it has a size. */
function centreWhenShown({ selector, timeoutMs }: { selector: string; timeoutMs: number }): Promise<{ x: number; y: number }> {
  return new Promise((resolve, reject) => {
    const found = () => {
      const box = document.querySelector(selector)?.getBoundingClientRect();
      if (!box || box.width === 0) return false;
      observer.disconnect();
      clearTimeout(timer);
      resolve({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
      return true;
    };
    const observer = new MutationObserver(found);
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error(`${selector} not shown within ${timeoutMs} ms`));
    }, timeoutMs);
    if (!found()) observer.observe(document, { childList: true, subtree: true, attributes: true });
  });
}

/** In the page: the next click records whether it landed inside an element matching the selector. */
function armClickCheck(selector: string): void {
  const page = window as unknown as { pipeClickHit?: boolean };
  page.pipeClickHit = false;
  const record = (event: Event) => (page.pipeClickHit = event.target instanceof Element && event.target.closest(selector) !== null);
  document.addEventListener("click", record, { capture: true, once: true });
}

interface Incoming {
  id?: number;
  sessionId?: string;
  result?: unknown;
  error?: { message: string };
  method?: string;
  params?: { name?: string; loaderId?: string; frame?: { loaderId: string; url: string; parentId?: string } };
}

interface Pending {
  method: string;
  resolve(result: unknown): void;
  reject(error: Error): void;
}

/**
 * Debian's Chromium over --remote-debugging-pipe. Playwright enables the network domain on every page,
 * which copies every WebSocket frame to the debugging client inside the page's own process; measuring
 * the bridge's large answers needs a page where nothing of that runs.
 */
export function launchPipeBrowser(): PipeBrowser {
  const home = mkdtempSync(join(tmpdir(), "quorvale-chromium-"));
  const child = spawn("/usr/bin/chromium", [...CHROMIUM_ARGS, "--headless=new", "--remote-debugging-pipe", "--window-size=1000,700", `--user-data-dir=${home}`], {
    env: { ...process.env, HOME: home, TMPDIR: home },
    stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"],
  });
  const toBrowser = child.stdio[3] as Writable;
  const fromBrowser = child.stdio[4] as Readable;
  const pending = new Map<number, Pending>();
  /** Waiters for events, by session and method. */
  const awaitedEvents = new Map<string, ((params: unknown) => void)[]>();
  const documentAddresses = new Map<string, string>();
  const loadedDocuments = new Set<string>();
  let documentLoaded = () => {};
  let nextId = 1;
  let buffered = "";
  fromBrowser.setEncoding("utf8").on("data", (chunk: string) => {
    buffered += chunk;
    // Messages are separated by NUL characters.
    for (let end = buffered.indexOf("\0"); end >= 0; end = buffered.indexOf("\0")) {
      const message = JSON.parse(buffered.slice(0, end)) as Incoming;
      buffered = buffered.slice(end + 1);
      const { method, params } = message;
      if (method === "Page.frameNavigated" && params?.frame && !params.frame.parentId) {
        documentAddresses.set(params.frame.loaderId, params.frame.url);
      }
      if (method === "Page.lifecycleEvent" && params?.name === "load" && params.loaderId) {
        loadedDocuments.add(params.loaderId);
        documentLoaded();
      }
      if (method) {
        const key = `${message.sessionId}/${method}`;
        awaitedEvents.get(key)?.forEach((resolve) => resolve(params));
        awaitedEvents.delete(key);
      }
      const call = message.id === undefined ? undefined : pending.get(message.id);
      if (!call) continue;
      pending.delete(message.id!);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
    }
  });
  const send = <T>(method: string, params: object = {}, sessionId?: string): Promise<T> => {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { method, resolve: (result) => resolve(result as T), reject });
      toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  };

  const landed = (landing: (address: string) => boolean) =>
    [...loadedDocuments].some((loader) => landing(documentAddresses.get(loader) ?? ""));

  const open = async (url: string, landing: (address: string) => boolean, beforeScripts?: string): Promise<PipePage> => {
    const { targetId } = await send<{ targetId: string }>("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await send<{ sessionId: string }>("Target.attachToTarget", { targetId, flatten: true });
    await send("Page.enable", {}, sessionId);
    await send("Page.setLifecycleEventsEnabled", { enabled: true }, sessionId);
    if (beforeScripts) await send("Page.addScriptToEvaluateOnNewDocument", { source: beforeScripts }, sessionId);
    loadedDocuments.clear();
    await send("Page.navigate", { url }, sessionId);
    while (!landed(landing)) await new Promise<void>((done) => (documentLoaded = done));
    const mouse = (type: string, x: number, y: number) =>
      send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 }, sessionId);
    const evaluate = async <R>(expression: string): Promise<R> => {
      const answer = await send<{ result: { value: unknown }; exceptionDetails?: { text: string; exception?: { description?: string } } }>(
        "Runtime.evaluate",
        { expression, awaitPromise: true, returnByValue: true },
        sessionId,
      );
      if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text);
      return answer.result.value as R;
    };
    const call = <A, R>(fn: (arg: A) => R | Promise<R>, arg: A) => evaluate<R>(`(${fn.toString()})(${JSON.stringify(arg)})`);
    return {
      evaluate,
      call,
      async waitFor(selector) {
        await call(centreWhenShown, { selector, timeoutMs: SHOWN_TIMEOUT_MS });
      },
      async clickOn(selector) {
        // The page may move the element between finding it and the click landing.
        for (let attempt = 1; attempt <= CLICK_ATTEMPTS; attempt++) {
          const { x, y } = await call(centreWhenShown, { selector, timeoutMs: SHOWN_TIMEOUT_MS });
          await call(armClickCheck, selector);
          await mouse("mousePressed", x, y);
          await mouse("mouseReleased", x, y);
          if (await evaluate<boolean>("window.pipeClickHit === true")) return;
        }
        throw new Error(`${CLICK_ATTEMPTS} clicks missed ${selector}`);
      },
      async insertText(text) {
        await send("Input.insertText", { text }, sessionId);
      },
      devtools: (method, params) => send(method, params, sessionId),
      nextEvent: <T>(method: string) =>
        new Promise<T>((resolve) => {
          const key = `${sessionId}/${method}`;
          awaitedEvents.set(key, [...(awaitedEvents.get(key) ?? []), (params) => resolve(params as T)]);
        }),
      async close() {
        await send("Target.closeTarget", { targetId });
      },
    };
  };

  return {
    open,
    async grantMedia(origin) {
      await send("Browser.grantPermissions", { origin, permissions: ["notifications", "audioCapture", "videoCapture"] });
    },
    async close() {
      const exited = waitForExit(child);
      // The browser may end before it answers.
      send("Browser.close").catch(() => undefined);
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await exited;
      clearTimeout(timer);
      for (const call of pending.values()) call.reject(new Error("browser closed"));
      rmSync(home, { recursive: true, force: true });
    },
  };
}
