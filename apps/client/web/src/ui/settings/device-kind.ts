/** What the settings need to know of the device; the page's navigator in the app. */
export type DeviceFacts = Pick<Navigator, "userAgent" | "platform" | "maxTouchPoints">;

/** iPhones and iPads, including iPads that present themselves as an Intel Mac with a touch screen. */
export function isPhoneOrTablet(device: DeviceFacts = navigator): boolean {
  if (/iPhone|iPad|iPod/.test(device.userAgent)) return true;
  return device.platform === "MacIntel" && device.maxTouchPoints > 0;
}
