import { log, peer8 } from "../../diagnostics/logger";
import { readStored, writeStored } from "../../lib/web-storage";
import { pageNotificationPlatform, type NotificationPlatform } from "./notification-platform";

export const NOTIFICATIONS_KEY = "quorvale:notifications";
export const SOUNDS_KEY = "quorvale:sounds";
export const NOTIFICATION_SOUND_URL = "/sounds/notification.mp3";
const SOUND_VOLUME = 0.5;

/** What the Notifier needs of audio playback; the page's Audio in the app. */
export type SoundFactory = (url: string) => HTMLAudioElement;

function nameOrPeer8(displayName: string, peerId: string): string {
  return displayName || peerId.slice(0, 8);
}

/** Desktop notifications and the message sound, with their permission flow and the user's switches. */
export class Notifier {
  private sound: HTMLAudioElement | null = null;

  constructor(
    private readonly platform: NotificationPlatform = pageNotificationPlatform,
    private readonly createSound: SoundFactory | null = typeof Audio === "undefined" ? null : (url) => new Audio(url),
  ) {}

  notificationsEnabled(): boolean {
    return readStored(NOTIFICATIONS_KEY) !== "false";
  }

  setNotificationsEnabled(enabled: boolean): void {
    writeStored(NOTIFICATIONS_KEY, String(enabled));
  }

  soundsEnabled(): boolean {
    return readStored(SOUNDS_KEY) !== "false";
  }

  setSoundsEnabled(enabled: boolean): void {
    writeStored(SOUNDS_KEY, String(enabled));
  }

  /** Asked at start: the web view is asked only when neither it nor the host has granted already. */
  async requestNotificationPermission(): Promise<void> {
    try {
      if (!(await this.isGranted())) await this.platform.requestPermission();
    } catch (error) {
      log.app.warn("failed to request notification permission", error);
      if (this.platform.permission() === "default") void this.platform.requestPermission().catch(() => undefined);
    }
  }

  async notifyMessage(title: string, text: string): Promise<void> {
    if (!this.notificationsEnabled() || this.platform.windowHasFocus()) return;
    try {
      if (await this.permitted()) this.platform.show(title, text);
    } catch (error) {
      log.app.warn("failed to send notification", error);
      const state = this.platform.permission();
      if (state === "default") void this.platform.requestPermission().catch(() => undefined);
      else if (state === "granted") this.showQuietly(title, text);
    }
  }

  notifyContactRequest(displayName: string, peerId: string): Promise<void> {
    const body = `${nameOrPeer8(displayName, peerId)} wants to add you as a contact`;
    return this.notifyContact("Contact Request", body, peerId, "contact request");
  }

  notifyContactAccepted(displayName: string, peerId: string): Promise<void> {
    const body = `${nameOrPeer8(displayName, peerId)} accepted your contact request`;
    return this.notifyContact("Contact Request Accepted", body, peerId, "contact accepted");
  }

  preloadSound(): void {
    if (!this.createSound) {
      log.dev.info("audio not supported in this environment");
      return;
    }
    const audio = this.createSound(NOTIFICATION_SOUND_URL);
    audio.volume = SOUND_VOLUME;
    audio.preload = "auto";
    audio.addEventListener("canplaythrough", () => (this.sound = audio), { once: true });
    audio.addEventListener("error", () => log.dev.info("notification sound not available (file missing)"), { once: true });
    audio.load();
  }

  playMessageSound(): void {
    if (!this.soundsEnabled() || this.platform.windowHasFocus() || !this.sound) return;
    this.sound.currentTime = 0;
    this.sound.play().catch(() => undefined);
  }

  private async notifyContact(title: string, body: string, peerId: string, kind: string): Promise<void> {
    if (!this.notificationsEnabled()) return;
    try {
      if (!(await this.permitted())) return;
      this.platform.show(title, body);
      log.app.info(`sent ${kind} notification for ${peer8(peerId)}`);
    } catch (error) {
      log.app.warn(`failed to send ${kind} notification`, error);
      if (this.platform.permission() === "granted") this.showQuietly(title, body);
    }
  }

  /** Granted now, or after asking once. */
  private async permitted(): Promise<boolean> {
    return (await this.isGranted()) || (await this.platform.requestPermission()) === "granted";
  }

  private async isGranted(): Promise<boolean> {
    const state = this.platform.permission();
    if (state !== null && state !== "default") return state === "granted";
    return this.platform.hostGranted();
  }

  private showQuietly(title: string, body: string): void {
    try {
      this.platform.show(title, body);
    } catch {
      // Notifications are best effort.
    }
  }
}

export const notifier = new Notifier();
