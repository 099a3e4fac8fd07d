import type { PeerLinks } from "../../network/peer-channel";
import type { PeerKeys } from "../direct-messages/direct-context";
import type { MessageStore } from "../message-store";
import type { GroupStore } from "./group-store";

/** What the feature is made with: the app's singletons, or a test's own. */
export interface GroupParts {
  store: MessageStore;
  groups: GroupStore;
  keys: PeerKeys;
  isBotPeer(peerId: string): boolean;
}

/** The unlocked identity and the links to peers, from the engine's start until its teardown. */
export interface GroupSession {
  links: PeerLinks;
  localPeerId: string;
  /** Read at each send: the name can change while the engine runs. */
  localName: () => string;
}

export type GroupContext = GroupParts & GroupSession;
