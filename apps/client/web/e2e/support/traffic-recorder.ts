import type { Page } from "playwright-core";

/** What the recorder saw in one page: offers made, peer messages received, signaling sockets opened. */
export interface Traffic {
  offers: number;
  received: string[];
  openChannels: number;
  socketsOpened: string[];
}

/**
 * Installed before the application's scripts: watches the browser's own WebRTC and WebSocket objects,
 * so the real application can be observed without anything added to it.
 */
function installRecorder(): void {
  const record = { offers: 0, received: [] as string[], channels: [] as RTCDataChannel[], socketsOpened: [] as string[] };
  (window as unknown as { __traffic: typeof record }).__traffic = record;
  const watch = (channel: RTCDataChannel) => {
    record.channels.push(channel);
    channel.addEventListener("message", (event) => {
      try {
        record.received.push(String((JSON.parse(String(event.data)) as { type?: unknown }).type));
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

export async function recordTraffic(page: Page): Promise<void> {
  await page.addInitScript(installRecorder);
}

export function readTraffic(page: Page): Promise<Traffic> {
  return page.evaluate(() => {
    const record = (window as unknown as {
      __traffic: { offers: number; received: string[]; channels: RTCDataChannel[]; socketsOpened: string[] };
    }).__traffic;
    return {
      offers: record.offers,
      received: [...record.received],
      openChannels: record.channels.filter((channel) => channel.readyState === "open").length,
      socketsOpened: [...record.socketsOpened],
    };
  });
}
