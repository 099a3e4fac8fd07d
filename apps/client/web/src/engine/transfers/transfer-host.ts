import type { Base64Part } from "../../bridge/binary-frame";
import { getHostTransport, type HostTransport } from "../../bridge/host-transport";
import { invokeForBytesOn, invokeOn, invokeWithBytesOn } from "../../bridge/invoke";
import { CHUNK_SIZE, type ChunkData } from "./transfer-model";

export interface FileEntry {
  name: string;
  size: number;
  is_dir: boolean;
  path: string;
}

export interface ChunkCounts {
  totalChunks: number;
  heldChunks: number;
  /** The first chunk not held; totalChunks when all are. */
  nextChunk: number;
}

/** A file being received, as the host keeps it between runs. */
export interface ReceiveState extends ChunkCounts {
  fileId: string;
  fileName: string;
  fileSize: number;
  peerId: string;
}

export interface SavedFile {
  path: string;
  name: string;
}

/** What the host noted of a file received earlier and saved. */
export interface FinishedReceive {
  fileId: string;
  fileName: string;
  fileSize: number;
  peerId: string;
  /** Its name in the desktop folder. */
  savedName: string;
}

/** The counts after a write, and the chunks of it the host refused, each with its reason. */
export interface WrittenChunks extends ChunkCounts {
  rejected: { chunkIndex: number; error: string }[];
}

/**
 * The native commands transfers use. Received chunks go straight to a temporary file of the host's and
 * sent chunks are read one at a time, so no file is ever held whole in the page. Chunk data crosses the
 * bridge as bytes (binary frames) where the transport carries them, else as base64 in JSON: as a JSON
 * array of byte values a chunk would be more than three times its size, and slow at both ends.
 */
export class TransferHost {
  /** `transport` finds the host's transport at each call; the one the app installed unless given. */
  constructor(private readonly transport: () => HostTransport | null = getHostTransport) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invokeOn<T>(this.transport(), command, args);
  }

  private carriesBytes(): boolean {
    return this.transport()?.callWithBytes !== undefined;
  }

  /** The file's own entry, found by listing its folder; none when it is gone. */
  async findEntry(path: string): Promise<FileEntry | undefined> {
    const slash = path.lastIndexOf("/");
    const parent = slash <= 0 ? "/" : path.slice(0, slash);
    const entries = await this.list(parent);
    return entries.find((entry) => entry.path === path && !entry.is_dir);
  }

  list(dirPath: string): Promise<FileEntry[]> {
    return this.call<FileEntry[]>("list_directory", { path: dirPath });
  }

  /** Up to `length` bytes from `offset`, as base64. */
  read(path: string, offset: number, length: number): Promise<string> {
    return this.call<string>("read_file_chunk", { path, offset, length });
  }

  /**
   * Chunks first..first+count-1 of the file: one read of up to 256 KiB where bytes cross the bridge,
   * giving each chunk's bytes; else one read per chunk, as base64 (base64 of a longer read would not
   * split at chunk boundaries). A chunk past the end of the file is empty.
   */
  async readChunks(path: string, first: number, count: number): Promise<ChunkData[]> {
    const offset = first * CHUNK_SIZE;
    if (!this.carriesBytes()) {
      return Promise.all(Array.from({ length: count }, (_, i) => this.read(path, offset + i * CHUNK_SIZE, CHUNK_SIZE)));
    }
    const bytes = await invokeForBytesOn(this.transport(), "read_file_bytes", { path, offset, length: count * CHUNK_SIZE });
    return Array.from({ length: count }, (_, i) => bytes.subarray(i * CHUNK_SIZE, (i + 1) * CHUNK_SIZE));
  }

  beginReceive(fileId: string, fileName: string, fileSize: number, peerId: string): Promise<ReceiveState> {
    return this.call<ReceiveState>("transfer_begin", { fileId, fileName, fileSize, peerId });
  }

  /**
   * Chunks firstChunk, firstChunk + 1, … as they arrived: base64 texts already checked. They are decoded
   * straight into the bridge's frame where bytes cross it, else handed over as they are.
   */
  writeChunks(fileId: string, firstChunk: number, chunks: readonly Base64Part[]): Promise<WrittenChunks> {
    if (!this.carriesBytes()) {
      return this.call<WrittenChunks>("transfer_write_chunks", { fileId, firstChunk, data: chunks.map((chunk) => chunk.base64) });
    }
    const chunkSizes = chunks.map((chunk) => chunk.byteLength);
    return invokeWithBytesOn<WrittenChunks>(this.transport(), "transfer_write_chunk_bytes", { fileId, firstChunk, chunkSizes }, chunks);
  }

  listReceives(): Promise<ReceiveState[]> {
    return this.call<ReceiveState[]>("transfer_list");
  }

  /** The files received and saved last, newest first. */
  listFinished(): Promise<FinishedReceive[]> {
    return this.call<FinishedReceive[]>("transfer_list_finished");
  }

  finishReceive(fileId: string): Promise<SavedFile> {
    return this.call<SavedFile>("transfer_finish", { fileId });
  }

  discardReceive(fileId: string): Promise<void> {
    return this.call<void>("transfer_discard", { fileId });
  }

  getSetting(key: string): Promise<string | null> {
    return this.call<string | null>("db_get_app_setting", { key });
  }

  setSetting(key: string, value: string): Promise<void> {
    return this.call<void>("db_set_app_setting", { key, value });
  }
}

/** Host sentences that mean the disk failed, not the chunk. */
export function isStorageFailure(error: unknown): boolean {
  return typeof error === "string" && error.startsWith("failed to write chunk:");
}
