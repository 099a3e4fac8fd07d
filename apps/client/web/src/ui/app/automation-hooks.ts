import { rotateIdentity } from "../../engine/contacts";
import { groupMessages } from "../../engine/groups";
import { messageStore } from "../../engine/message-store";
import { fileTransfers, listDirFiles, TransferHost } from "../../engine/transfers";
import { readStored } from "../../lib/web-storage";
import type { PeerLinks } from "../../network/peer-channel";
import { stagedFiles } from "../hooks/staged-files";

/** Set by an automated test run; nothing is exposed otherwise. */
export const AUTOMATION_KEY = "quorvale:automation";

declare global {
  interface Window {
    quorvaleAutomation?: {
      rotateIdentity(currentPassword: string, newUsername: string, newPassword: string): Promise<unknown>;
      /** Stands in for the file chooser, which a test cannot drive. */
      stageFiles(peerId: string, paths: string[]): void;
      /** Offers every file under a directory. */
      offerDirectory(peerId: string, dirPath: string): Promise<void>;
      /** The group composer's own send, for histories too long to type. */
      sendGroupMessage(groupId: string, text: string): Promise<void>;
      /** The ids of a group's messages the page holds. */
      groupMessageIds(groupId: string): string[];
      /** How many messages of the direct conversation between the two the page holds. */
      conversationLength(peerA: string, peerB: string): number;
      /** Resolves once every message the page holds is written to the database. */
      settled(): Promise<void>;
    };
  }
}

/**
 * Engine operations that have no screen yet, for automated runs of the real app. The page's own
 * scripts can reach the host anyway; this only saves a test from rebuilding the engine's steps.
 */
export function exposeAutomationHooks(links: PeerLinks): () => void {
  if (readStored(AUTOMATION_KEY) !== "true") return () => undefined;
  window.quorvaleAutomation = {
    rotateIdentity: (currentPassword, newUsername, newPassword) =>
      rotateIdentity(links, currentPassword, newUsername, newPassword),
    stageFiles: (peerId, paths) => stagedFiles.add(peerId, paths),
    offerDirectory: async (peerId, dirPath) =>
      fileTransfers.sendDirOffer(peerId, dirPath, await listDirFiles(new TransferHost(), dirPath)),
    sendGroupMessage: (groupId, text) => groupMessages.sendGroupMessage(groupId, text),
    groupMessageIds: (groupId) => messageStore.getGroupConversation(groupId).map((message) => message.id),
    conversationLength: (peerA, peerB) => messageStore.getConversation(peerA, peerB).length,
    settled: () => messageStore.settled(),
  };
  return () => delete window.quorvaleAutomation;
}
