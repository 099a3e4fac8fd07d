export interface AudioDeviceOption {
  deviceId: string;
  label: string;
}

export interface AudioDeviceLists {
  inputs: AudioDeviceOption[];
  outputs: AudioDeviceOption[];
}

/** The page's media devices in the app. */
export type MediaDeviceAccess = Pick<MediaDevices, "getUserMedia" | "enumerateDevices">;

const option = (device: MediaDeviceInfo, kind: string): AudioDeviceOption => ({
  deviceId: device.deviceId,
  label: device.label || `${kind} (${device.deviceId.slice(0, 8)})`,
});

/**
 * Microphones and speakers. Access is asked for once first, because without it the browser names no
 * device; the tracks it gives are stopped at once. Refused access or a failed listing gives no devices.
 */
export async function listAudioDevices(media: MediaDeviceAccess): Promise<AudioDeviceLists> {
  try {
    const stream = await media.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    const devices = await media.enumerateDevices();
    return {
      inputs: devices.filter((device) => device.kind === "audioinput").map((device) => option(device, "Microphone")),
      outputs: devices.filter((device) => device.kind === "audiooutput").map((device) => option(device, "Speaker")),
    };
  } catch {
    return { inputs: [], outputs: [] };
  }
}
