import type { PeerLinks } from "../../network/peer-channel";
import type { MessageStore } from "../message-store";

/** The verified X25519 keys of peers, and word when one is learnt. */
export interface PeerKeys {
  getPeerX25519Key(peerId: string): string | null;
  onKeyLearnt(listener: (peerId: string) => void): () => void;
}

/** How a new message is brought to the user's attention. */
export interface MessageAlerts {
  notifyMessage(title: string, text: string): void;
  playMessageSound(): void;
}

/** What the feature is made with: the app's singletons, or a test's own. */
export interface DirectMessageParts {
  store: MessageStore;
  keys: PeerKeys;
  isBotPeer(peerId: string): boolean;
  alerts: MessageAlerts;
  /** Tells the user's other devices that new messages exist. */
  nudgeOwnDevices(): void;
}

/** The unlocked identity and the links to peers, from the engine's start until its teardown. */
export interface DirectSession {
  links: PeerLinks;
  localPeerId: string;
  /** Read at each send: the name can change while the engine runs. */
  localName: () => string;
}

/** What every flow of the feature works with. */
export type DirectContext = DirectMessageParts & DirectSession;
