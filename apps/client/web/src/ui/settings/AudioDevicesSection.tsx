import { useState } from "react";
import { AUDIO_INPUT_KEY, AUDIO_OUTPUT_KEY } from "../../engine/calls";
import { readStored, removeStored, writeStored } from "../../lib/web-storage";
import { listAudioDevices, type AudioDeviceLists, type AudioDeviceOption } from "./audio-devices";
import { BotVoiceStunField } from "./BotVoiceStunField";
import { SettingsSection } from "./SettingsSection";

/** The stored device, or the system default (no key) for the empty choice. */
function storeChoice(key: string, deviceId: string): void {
  if (deviceId) writeStored(key, deviceId);
  else removeStored(key);
}

function DeviceSelect({ label, storageKey, options }: { label: string; storageKey: string; options: AudioDeviceOption[] }) {
  const [chosen, setChosen] = useState(() => readStored(storageKey) ?? "");
  return (
    <label>
      {label}
      <select
        value={chosen}
        onChange={(event) => {
          storeChoice(storageKey, event.target.value);
          setChosen(event.target.value);
        }}
      >
        <option value="">System default</option>
        {options.map((device) => (
          <option key={device.deviceId} value={device.deviceId}>
            {device.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function AudioDevicesSection() {
  const [devices, setDevices] = useState<AudioDeviceLists | null>(null);
  return (
    <SettingsSection title="Audio Devices">
      {devices === null ? (
        <button type="button" onClick={() => void listAudioDevices(navigator.mediaDevices).then(setDevices)}>
          Load audio devices
        </button>
      ) : (
        <>
          <DeviceSelect label="Microphone" storageKey={AUDIO_INPUT_KEY} options={devices.inputs} />
          <DeviceSelect label="Speaker" storageKey={AUDIO_OUTPUT_KEY} options={devices.outputs} />
        </>
      )}
      <BotVoiceStunField />
    </SettingsSection>
  );
}
