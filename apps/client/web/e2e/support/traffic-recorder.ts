import type { BrowserContext, Page } from "playwright-core";

/** The text a received "chat" or "message-edit" carried, as it crossed the wire. */
export interface ReceivedText {
  type: string;
  encrypted: boolean;
  body: string;
}

/** What the recorder saw in one page: offers made, peer messages received, signaling sockets opened. */
export interface Traffic {
  offers: number;
  received: string[];
  texts: ReceivedText[];
  openChannels: number;
  socketsOpened: string[];
}

/**
 * Installed before the application's scripts: watches the browser's own WebRTC and WebSocket objects,
 * so the real application can be observed without anything added to it.
 */
function installRecorder(): void {
  const record = {
    offers: 0,
    received: [] as string[],
    texts: [] as { type: string; encrypted: boolean; body: string }[],
    channels: [] as RTCDataChannel[],
    socketsOpened: [] as string[],
  };
  (window as unknown as { __traffic: typeof record }).__traffic = record;
  const watch = (channel: RTCDataChannel) => {
    record.channels.push(channel);
    channel.addEventListener("message", (event) => {
      try {
        const message = JSON.parse(String(event.data)) as {
          type?: unknown;
          message?: { encrypted?: unknown; body?: unknown };
          encrypted?: unknown;
          newBody?: unknown;
        };
        record.received.push(String(message.type));
        if (message.type === "chat") {
          record.texts.push({ type: "chat", encrypted: message.message?.encrypted === true, body: String(message.message?.body) });
        } else if (message.type === "message-edit") {
          record.texts.push({ type: "message-edit", encrypted: message.encrypted === true, body: String(message.newBody) });
        }
      } catch {
        record.received.push("?");
      }
    });
  };
  const Native = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Native {
    constructor(...args: ConstructorParameters<typeof RTCPeerConnection>) {
      super(...args);
      this.addEventListener("datachannel", (event) => watch(event.channel));
    }
    override setLocalDescription(description?: RTCLocalSessionDescriptionInit): Promise<void> {
      if (description?.type === "offer") record.offers += 1;
      return super.setLocalDescription(description);
    }
    override createDataChannel(label: string, init?: RTCDataChannelInit): RTCDataChannel {
      const channel = super.createDataChannel(label, init);
      watch(channel);
      return channel;
    }
  };
  const NativeSocket = window.WebSocket;
  window.WebSocket = class extends NativeSocket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      this.addEventListener("open", () => record.socketsOpened.push(String(url)));
    }
  };
}

/** For one page, or for every page a browser context opens. */
export async function recordTraffic(target: Page | BrowserContext): Promise<void> {
  await target.addInitScript(installRecorder);
}

export function readTraffic(page: Page): Promise<Traffic> {
  return page.evaluate(() => {
    const record = (window as unknown as {
      __traffic: {
        offers: number;
        received: string[];
        texts: { type: string; encrypted: boolean; body: string }[];
        channels: RTCDataChannel[];
        socketsOpened: string[];
      };
    }).__traffic;
    return {
      offers: record.offers,
      received: [...record.received],
      texts: [...record.texts],
      openChannels: record.channels.filter((channel) => channel.readyState === "open").length,
      socketsOpened: [...record.socketsOpened],
    };
  });
}
