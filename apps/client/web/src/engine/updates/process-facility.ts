import { invoke } from "../../bridge/invoke";

/** Starts the application again, so that an installed update runs. */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
