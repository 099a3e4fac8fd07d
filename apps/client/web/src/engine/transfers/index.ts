import { FileTransferManager } from "./file-transfer-manager";

export { FileTransferManager, type TransfersApi } from "./file-transfer-manager";
export { TransferHost } from "./transfer-host";
export { listDirFiles } from "./dir-listing";
export { installTransfers } from "./install-transfers";
export type { DirFile, DirOffer, FileOffer, FileTransfer, TransferStatus } from "./transfer-model";

/** The app's one file transfer manager; the engine attaches it to its links when it starts. */
export const fileTransfers = new FileTransferManager();
