/** One command of the app's own bridge socket, on the page's clock (ms). */
export interface BridgeExchange {
  command: string;
  sent: number;
  /** When the answer's message event reached the page. */
  answered: number;
  /** When the app's own handler of that answer (parsing it and settling the call) returned. */
  handled: number;
  /** The answer's length: characters of a text answer, bytes of a binary one. */
  chars: number;
}

/**
 * Runs in the page before the app (as its own script, so it must not refer to anything outside
 * itself): the bridge socket the app opens is wrapped to timestamp every request and answer into
 * `window.bridgeTraffic`. The host answers in arrival order, so an answer belongs to the oldest
 * unanswered request.
 */
export function recordBridgeTraffic(): void {
  const exchanges: BridgeExchange[] = [];
  const unanswered: BridgeExchange[] = [];
  (window as unknown as { bridgeTraffic: BridgeExchange[] }).bridgeTraffic = exchanges;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      if (!String(url).includes("/bridge")) return;
      const send = this.send.bind(this);
      this.send = (request: string | Uint8Array<ArrayBuffer>) => {
        // A binary frame's JSON head follows its 4-byte length.
        const text =
          typeof request === "string" ? request : new TextDecoder().decode(request.subarray(4, 4 + new DataView(request.buffer, request.byteOffset).getUint32(0, true)));
        const exchange = { command: /"cmd":"([^"]*)"/.exec(text)?.[1] ?? "?", sent: performance.now(), answered: 0, handled: 0, chars: 0 };
        exchanges.push(exchange);
        unanswered.push(exchange);
        send(request);
      };
      // Registered before any of the app's listeners, so it sees each answer first.
      super.addEventListener("message", (event: MessageEvent) => {
        const exchange = unanswered[0];
        if (!exchange) return;
        exchange.answered = performance.now();
        exchange.chars = event.data instanceof ArrayBuffer ? event.data.byteLength : String(event.data).length;
      });
      const add = super.addEventListener.bind(this) as (type: string, listener: EventListener, options?: unknown) => void;
      this.addEventListener = ((type: string, listener: EventListener, options?: unknown) => {
        if (type !== "message") return add(type, listener, options);
        add(
          type,
          (event: Event) => {
            listener(event);
            const exchange = unanswered.shift();
            if (exchange) exchange.handled = performance.now();
          },
          options,
        );
      }) as typeof this.addEventListener;
    }
  };
}

/** In the page: resolves once the app has sent `command` over its bridge socket (recorded as above). */
export function sentOnce({ command, timeoutMs }: { command: string; timeoutMs: number }): Promise<void> {
  const traffic = (window as unknown as { bridgeTraffic: BridgeExchange[] }).bridgeTraffic;
  const deadline = performance.now() + timeoutMs;
  return new Promise((done, fail) => {
    const check = () => {
      if (traffic.some((exchange) => exchange.command === command)) done();
      else if (performance.now() > deadline) fail(new Error(`the app never sent ${command}`));
      else setTimeout(check, 20);
    };
    check();
  });
}
