import { invoke } from "../../bridge/invoke";

/** The web view's notification facility and the host's check, as the Notifier uses them. */
export interface NotificationPlatform {
  /** The web view's permission state, or null when it has no notification facility. */
  permission(): NotificationPermission | null;
  requestPermission(): Promise<NotificationPermission>;
  show(title: string, body: string): void;
  /** The host's own permission check, asked while the web view has not decided. */
  hostGranted(): Promise<boolean>;
  windowHasFocus(): boolean;
}

function pageNotification(): typeof Notification | null {
  return typeof Notification === "undefined" ? null : Notification;
}

export const pageNotificationPlatform: NotificationPlatform = {
  permission: () => pageNotification()?.permission ?? null,
  requestPermission: async () => {
    const facility = pageNotification();
    if (!facility) throw new Error("notifications are not supported");
    return facility.requestPermission();
  },
  show: (title, body) => {
    const Facility = pageNotification();
    if (!Facility) throw new Error("notifications are not supported");
    new Facility(title, { body });
  },
  hostGranted: () => invoke<boolean>("plugin:notification|is_permission_granted"),
  windowHasFocus: () => typeof document !== "undefined" && document.hasFocus(),
};
