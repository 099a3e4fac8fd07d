import type { PipePage } from "../e2e/support/pipe-browser";

/** What a page keeps of the benchmark's own connection between evaluations. */
interface RawSide {
  pc: RTCPeerConnection;
  channel?: RTCDataChannel;
  received?: Promise<void>;
}

type RawWindow = { rawSide?: RawSide };

/**
 * A plain data channel between the two pages, signalled through the test, with the app's own flow
 * control (pause above 1 MiB queued). Resolves with the milliseconds `messages` texts of `chars`
 * characters took from the first send until the last arrived.
 */
export async function rawChannelMs(sender: PipePage, receiver: PipePage, messages: number, chars: number): Promise<number> {
  // Each side waits for all its candidates before answering, so nothing needs trickling.
  const offer = await sender.call(async () => {
    const pc = new RTCPeerConnection();
    const channel = pc.createDataChannel("raw");
    (window as RawWindow).rawSide = { pc, channel };
    await pc.setLocalDescription(await pc.createOffer());
    while (pc.iceGatheringState !== "complete") await new Promise((changed) => (pc.onicegatheringstatechange = changed));
    return pc.localDescription!.toJSON();
  }, null);
  const answer = await receiver.call(
    async ([remote, count]) => {
      const pc = new RTCPeerConnection();
      const side: RawSide = { pc };
      side.received = new Promise<void>((done) => {
        pc.ondatachannel = ({ channel }) => {
          let seen = 0;
          channel.onmessage = () => ++seen === count && done();
        };
      });
      (window as RawWindow).rawSide = side;
      await pc.setRemoteDescription(remote);
      await pc.setLocalDescription(await pc.createAnswer());
      while (pc.iceGatheringState !== "complete") await new Promise((changed) => (pc.onicegatheringstatechange = changed));
      return pc.localDescription!.toJSON();
    },
    [offer, messages] as const,
  );
  await sender.call(async (remote) => {
    const { pc, channel } = (window as RawWindow).rawSide!;
    await pc.setRemoteDescription(remote);
    if (channel!.readyState !== "open") await new Promise((open) => (channel!.onopen = open));
  }, answer);

  const start = Date.now();
  const arrived = receiver.evaluate<void>("window.rawSide.received");
  await sender.call(
    async ([count, length]) => {
      const channel = (window as RawWindow).rawSide!.channel!;
      const highWater = 1024 * 1024;
      channel.bufferedAmountLowThreshold = highWater;
      const text = "x".repeat(length);
      for (let i = 0; i < count; i++) {
        channel.send(text);
        if (channel.bufferedAmount > highWater) await new Promise((drained) => (channel.onbufferedamountlow = drained));
      }
    },
    [messages, chars] as const,
  );
  await arrived;
  const ms = Date.now() - start;
  for (const page of [sender, receiver]) await page.evaluate("window.rawSide?.pc.close()");
  return ms;
}
