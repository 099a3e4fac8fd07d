export { MessageStore, messageStore, type MessageStatus, type SearchResult, type PeerKeyLookup } from "./message-store";
export { createChatMessage } from "./new-message";
export { storeOwnText } from "./own-text";
export type { ChatMessage } from "../../network/protocol/chat-message";
export type { ChatMessageRow } from "./message-rows";
export { directConversationKey, groupConversationKey } from "./conversation-key";
export { decryptFromPeer } from "./peer-decryption";
export { payloadOf } from "./message-rows";
export { BoundedSet } from "./bounded-collections";
