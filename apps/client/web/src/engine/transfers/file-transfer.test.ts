import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ACK_EVERY_CHUNKS, GATHER_CHUNKS, MAX_QUEUED_CHUNKS, RECEIVE_WINDOW_CHUNKS, WRITES_IN_FLIGHT } from "./chunk-writer";
import { holdWrites, startSide, TestWire, until, useTestHome, type Side } from "./test-peers";
import { CHUNK_SIZE, MAX_FILE_SIZE, MAX_TRANSFERS_IN_FLIGHT, type FileTransfer } from "./transfer-model";

const ALICE = "a".repeat(64);
const BOB = "b".repeat(64);

let home: ReturnType<typeof useTestHome>;
let dirs: string[];
let sides: Side[];
let alice: Side;
let bob: Side;
let wire: TestWire;
let warnings: string[];

function dataDir(): string {
  const dir = mkdtempSync(join(tmpdir(), "quorvale-transfer-"));
  dirs.push(dir);
  return dir;
}

function side(peerId: string, dir = dataDir()): Side {
  const made = startSide(peerId, dir);
  sides.push(made);
  return made;
}

/** A file of `size` random bytes in Alice's own folder. */
function aliceFile(name: string, size: number): { path: string; bytes: Buffer } {
  const folder = join(home.path, "outbox");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  const bytes = randomBytes(size);
  writeFileSync(path, bytes);
  return { path, bytes };
}

const transferOf = (s: Side, fileId: string): FileTransfer | undefined => s.manager.fileTransfers.get(fileId);
const desktop = () => join(home.path, "Desktop");

function only<T>(list: readonly T[], what: string): T {
  const [item] = list;
  if (list.length !== 1 || item === undefined) throw new Error(`expected one ${what}, found ${list.length}`);
  return item;
}

/** Alice offers the file and Bob accepts it; gives the file id. */
async function offerAndAccept(path: string): Promise<string> {
  await alice.manager.sendFileOffer(BOB, path);
  await until(() => bob.manager.fileOffers.length > 0, "the offer");
  const { fileId } = only(bob.manager.fileOffers, "offer");
  await bob.manager.acceptFileOffer(ALICE, fileId);
  return fileId;
}

beforeEach(() => {
  home = useTestHome();
  dirs = [];
  sides = [];
  warnings = [];
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation((...parts: unknown[]) => void warnings.push(parts.slice(1).join(" ")));
  alice = side(ALICE);
  bob = side(BOB);
  wire = new TestWire(alice, bob);
  wire.connect();
});

afterEach(async () => {
  await wire.settle();
  for (const s of sides) s.manager.receiver.stopAll();
  await Promise.all(sides.map((s) => s.host.close()));
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
  home.restore();
  vi.restoreAllMocks();
});

describe("sending a file", () => {
  it("arrives whole in the receiver's desktop folder, with a conversation record on both sides", async () => {
    const { path, bytes } = aliceFile("report.pdf", 3 * CHUNK_SIZE + 123);
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    await until(() => transferOf(alice, fileId)?.status === "complete", "the send");

    expect(readFileSync(join(desktop(), "report.pdf")).equals(bytes)).toBe(true);
    expect(transferOf(bob, fileId)).toMatchObject({ progress: 1, receivedChunks: 4, totalChunks: 4, direction: "receive" });
    expect(transferOf(bob, fileId)?.savedPath).toMatch(/\/Desktop\/report\.pdf$/);
    const offer = { fileId, fileName: "report.pdf", fileSize: bytes.length };
    expect(alice.records).toEqual([{ direction: "sent", peerId: BOB, peerName: "", offer }]);
    expect(bob.records).toEqual([{ direction: "received", peerId: ALICE, peerName: "aaaaaaaa", offer }]);
    // Transfer messages carry no protocol version, and chunks go out in order.
    const chunks = wire.log.filter((entry) => entry.message.type === "file-chunk").map((entry) => entry.message);
    expect(chunks.map((m) => (m as { chunkIndex: number }).chunkIndex)).toEqual([0, 1, 2, 3]);
    expect(wire.log.every((entry) => !("v" in entry.message))).toBe(true);
  });

  it("never replaces a file of the same name", async () => {
    mkdirSync(desktop(), { recursive: true });
    writeFileSync(join(desktop(), "photo.png"), "mine");
    const { path, bytes } = aliceFile("photo.png", 10);
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    expect(readFileSync(join(desktop(), "photo.png"), "utf8")).toBe("mine");
    expect(readFileSync(join(desktop(), "photo (1).png")).equals(bytes)).toBe(true);
  });

  it("is refused at the sender when the file changed size after the offer, and the receiver hears of it", async () => {
    const { path } = aliceFile("draft.txt", 2 * CHUNK_SIZE);
    await alice.manager.sendFileOffer(BOB, path);
    await until(() => bob.manager.fileOffers.length > 0, "the offer");
    truncateSync(path, CHUNK_SIZE);
    const { fileId } = only(bob.manager.fileOffers, "offer");
    await bob.manager.acceptFileOffer(ALICE, fileId);
    await until(() => transferOf(bob, fileId)?.status === "error", "the refusal");

    expect(transferOf(alice, fileId)).toMatchObject({ status: "error", error: "The file changed size after it was offered" });
    expect(warnings).toContain(`file draft.txt changed size since it was offered (${2 * CHUNK_SIZE} → ${CHUNK_SIZE} bytes) — not sending`);
    expect(transferOf(bob, fileId)?.error).toBe("The file changed at the sender");
    expect(wire.log.some((entry) => entry.message.type === "file-chunk")).toBe(false);
    await until(() => readdirSync(join(bob.host.dataDir, "transfers")).length === 0, "the temporary file removed");
  });
});

describe("resuming", () => {
  it("picks up where a closed link stopped, after the receiver restarted", async () => {
    const { path, bytes } = aliceFile("movie.mkv", 10 * CHUNK_SIZE + 7);
    wire.cutAfterChunks = 5;
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(bob, fileId)?.status === "interrupted", "the cut");
    expect(transferOf(alice, fileId)?.status).toBe("interrupted");
    await until(() => (transferOf(bob, fileId)?.receivedChunks ?? 0) >= 5, "the chunks written");

    // Bob's app closes and starts again on the same data directory.
    bob.manager.receiver.stopAll();
    await bob.host.close();
    const restarted = side(BOB, bob.host.dataDir);
    await restarted.manager.receiver.restore();
    expect(transferOf(restarted, fileId)).toMatchObject({ status: "interrupted", fileName: "movie.mkv", totalChunks: 11, receivedChunks: 5 });
    wire.replace(bob, restarted);
    bob = restarted;

    wire.reopen();
    await until(() => transferOf(bob, fileId)?.status === "complete", "the resumed save");
    expect(readFileSync(join(desktop(), "movie.mkv")).equals(bytes)).toBe(true);
    const accepted = wire.log.findIndex((entry) => entry.message.type === "resume-accept");
    expect(wire.log.at(accepted)?.message).toEqual({ type: "resume-accept", fileId, startChunk: 5, window: RECEIVE_WINDOW_CHUNKS });
    // Only the missing chunks go out again.
    const resent = wire.log.slice(accepted).flatMap((entry) => (entry.message.type === "file-chunk" ? [entry.message.chunkIndex] : []));
    expect(resent).toEqual([5, 6, 7, 8, 9, 10]);
    await until(() => transferOf(alice, fileId)?.status === "complete", "the sender done");
  });

  it("works after the sender restarted, from what it kept of the offer", async () => {
    const { path, bytes } = aliceFile("album.zip", 4 * CHUNK_SIZE);
    wire.cutAfterChunks = 2;
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(bob, fileId)?.status === "interrupted", "the cut");

    await alice.host.close();
    const restarted = side(ALICE, alice.host.dataDir);
    wire.replace(alice, restarted);
    alice = restarted;
    wire.reopen();
    await until(() => transferOf(bob, fileId)?.status === "complete", "the resumed save");
    expect(readFileSync(join(desktop(), "album.zip")).equals(bytes)).toBe(true);
    // The restarted sender shows the file it sends again.
    await until(() => transferOf(alice, fileId)?.status === "complete", "the sender done");
  });

  it("is refused when the file changed, or to a peer it was not offered to", async () => {
    const { path } = aliceFile("data.bin", 3 * CHUNK_SIZE);
    wire.cutAfterChunks = 1;
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(bob, fileId)?.status === "interrupted", "the cut");
    writeFileSync(path, randomBytes(3 * CHUNK_SIZE));
    wire.reopen();
    await until(() => transferOf(bob, fileId)?.status === "error", "the refusal");
    expect(wire.log.at(-1)?.message).toEqual({ type: "resume-reject", fileId, reason: "file-modified" });
    expect(transferOf(bob, fileId)).toMatchObject({ totalChunks: undefined, receivedChunks: undefined });

    const request = { type: "resume-transfer", fileId, fileName: "data.bin", fileSize: 3 * CHUNK_SIZE, fileHash: "" } as const;
    await alice.manager.sender.handleResumeRequest("c".repeat(64), { ...request, receivedChunks: 0, totalChunks: 3 });
    expect(wire.log.at(-1)?.message).toEqual({ type: "resume-reject", fileId, reason: "no-state" });
    await alice.manager.sender.handleResumeRequest(BOB, { ...request, fileId: "never-offered", receivedChunks: 0, totalChunks: 3 });
    expect(wire.log.at(-1)?.message).toEqual({ type: "resume-reject", fileId: "never-offered", reason: "no-state" });
  });
});

describe("after a restart", () => {
  it("a received file shows done with its saved name, a sent one shows sent, an unfinished send nothing", async () => {
    const { path } = aliceFile("shot.png", 2 * CHUNK_SIZE);
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    await until(() => transferOf(alice, fileId)?.status === "complete", "the send");
    const unsent = aliceFile("later.bin", 10);
    await alice.manager.sendFileOffer(BOB, unsent.path);
    await wire.settle();

    await Promise.all([alice.host.close(), bob.host.close()]);
    alice = side(ALICE, alice.host.dataDir);
    bob = side(BOB, bob.host.dataDir);
    await Promise.all([alice.manager.restore(), bob.manager.restore()]);
    const shown = { fileId, fileName: "shot.png", fileSize: 2 * CHUNK_SIZE, status: "complete", progress: 1 };
    expect(transferOf(bob, fileId)).toMatchObject({ ...shown, direction: "receive", peerId: ALICE, savedPath: "shot.png" });
    expect(transferOf(alice, fileId)).toMatchObject({ ...shown, direction: "send", peerId: BOB, savedPath: path });
    expect([...alice.manager.fileTransfers.keys()]).toEqual([fileId]);
  });
});

describe("limits and checks", () => {
  it("refuses offers beyond the size and in-flight limits", async () => {
    const offer = (fileId: string, fileSize: number) =>
      bob.manager.receiver.handleIncomingOffer(ALICE, "alice", { type: "file-offer", fileId, fileName: "f", fileSize });
    offer("too-big", MAX_FILE_SIZE + 1);
    offer("fraction", 1.5);
    offer("../escape", 10);
    expect(bob.manager.fileOffers).toEqual([]);
    expect(warnings).toEqual([
      `rejected incoming file offer (${MAX_FILE_SIZE + 1} bytes)`,
      "rejected incoming file offer (1.5 bytes)",
      "rejected incoming file offer with an invalid id",
    ]);

    for (let i = 0; i < MAX_TRANSFERS_IN_FLIGHT; i++) {
      offer(`f${i}`, 10);
      await bob.manager.acceptFileOffer(ALICE, `f${i}`);
    }
    offer("seventh", 10);
    expect(bob.manager.fileOffers).toEqual([]);
    expect(warnings.at(-1)).toBe("too many in-flight transfers — rejecting offer");
  });

  it("drops foreign and malformed chunks and goes on", async () => {
    const { path, bytes } = aliceFile("pic.jpg", CHUNK_SIZE + 3);
    wire.cutAfterChunks = 0; // nothing reaches Bob: the test feeds the chunks itself
    const fileId = await offerAndAccept(path);
    const chunk = (chunkIndex: number, totalChunks: number, data: string, from = ALICE) =>
      bob.manager.receiver.handleChunk(from, { type: "file-chunk", fileId, chunkIndex, totalChunks, data });
    const piece = (index: number) => bytes.subarray(index * CHUNK_SIZE, (index + 1) * CHUNK_SIZE).toString("base64");
    const cases: [() => Promise<void>, string][] = [
      [() => chunk(0, 2, piece(0), BOB), `rejected chunk for unknown transfer ${fileId}`],
      [() => chunk(0, 2, "A".repeat(120_001)), "rejected oversized chunk data (120001 chars)"],
      [() => chunk(0, 3201, piece(0)), "rejected invalid totalChunks (3201)"],
      [() => chunk(2, 2, piece(0)), "rejected invalid chunk: index=2 total=2"],
      [() => chunk(0, 3, piece(0)), "rejected chunk with mismatched totalChunks (3)"],
      [() => chunk(1, 2, piece(0)), `rejected chunk 1 of ${fileId}: chunk 1 has 65536 bytes, expected 3`],
      [() => chunk(1, 2, "not base64!"), `rejected chunk 1 of ${fileId}: invalid chunk data`],
    ];
    for (const [send, warning] of cases) {
      await send();
      expect(warnings.at(-1)).toBe(warning);
    }
    await chunk(1, 2, piece(1));
    await chunk(0, 2, piece(0));
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    expect(readFileSync(join(desktop(), "pic.jpg")).equals(bytes)).toBe(true);
  });
});

/** The chunk indexes Alice sent, each with how far it ran past the last acknowledgement Bob had sent before it. */
function chunksPastAcks(): { index: number; ahead: number }[] {
  let acked = 0;
  const sent: { index: number; ahead: number }[] = [];
  for (const { message } of wire.log) {
    if (message.type === "file-ack") acked = Math.max(acked, message.nextChunk);
    if (message.type === "file-chunk") sent.push({ index: message.chunkIndex, ahead: message.chunkIndex - acked });
  }
  return sent;
}

describe("a receiver slower than its link", () => {
  it("is never sent more than it can queue: the sender waits for its acknowledgements and goes on with them", async () => {
    const total = RECEIVE_WINDOW_CHUNKS + 40;
    const { path, bytes } = aliceFile("stream.bin", total * CHUNK_SIZE);
    const release = holdWrites(bob);
    const fileId = await offerAndAccept(path);
    expect(wire.log.find((entry) => entry.message.type === "file-accept")?.message).toEqual({ type: "file-accept", fileId, window: RECEIVE_WINDOW_CHUNKS });
    // Bob's disk is stuck: Alice stops at the window instead of filling his queue.
    await until(() => chunksPastAcks().length === RECEIVE_WINDOW_CHUNKS, "the window sent");
    expect(chunksPastAcks().every(({ ahead }) => ahead < RECEIVE_WINDOW_CHUNKS)).toBe(true);

    release();
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    expect(readFileSync(join(desktop(), "stream.bin")).equals(bytes)).toBe(true);
    const sent = chunksPastAcks();
    expect(sent.map(({ index }) => index)).toEqual([...Array(total).keys()]); // nothing sent twice
    expect(sent.every(({ ahead }) => ahead < RECEIVE_WINDOW_CHUNKS)).toBe(true);
    expect(warnings.filter((w) => w.includes("faster than it can store"))).toEqual([]);
    await until(() => transferOf(alice, fileId)?.status === "complete", "the sender done");
  });

  it("is acknowledged a step of chunks at a time, not once per write, and the last acknowledgement covers the file", async () => {
    const total = 3 * ACK_EVERY_CHUNKS + 5;
    const { path } = aliceFile("steps.bin", total * CHUNK_SIZE);
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(alice, fileId)?.status === "complete", "the sender done");
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    const acks = wire.log.filter((entry) => entry.message.type === "file-ack").map((entry) => (entry.message as { nextChunk: number }).nextChunk);
    expect(acks.at(-1)).toBe(total);
    expect(acks.length).toBeLessThanOrEqual(Math.ceil(total / ACK_EVERY_CHUNKS));
  });

  it("works with a peer of the older form: no window, no acknowledgements", async () => {
    wire.olderForm = true;
    const { path, bytes } = aliceFile("plain.bin", 6 * CHUNK_SIZE + 1);
    const fileId = await offerAndAccept(path);
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    expect(readFileSync(join(desktop(), "plain.bin")).equals(bytes)).toBe(true);
    expect(wire.log.find((entry) => entry.message.type === "file-accept")?.message).toEqual({ type: "file-accept", fileId });
    expect(wire.log.some((entry) => entry.message.type === "file-ack")).toBe(false);
    await until(() => transferOf(alice, fileId)?.status === "complete", "the sender done");
  });

  it("drops what its write queue cannot hold from a sender that does not pace, then asks for it again once the queue is written", async () => {
    const total = MAX_QUEUED_CHUNKS + 40;
    const { path, bytes } = aliceFile("burst.bin", total * CHUNK_SIZE);
    await alice.manager.sendFileOffer(BOB, path);
    await until(() => bob.manager.fileOffers.length > 0, "the offer");
    const { fileId } = only(bob.manager.fileOffers, "offer");
    // Accepted while the link is down, so that the chunks below are all that reach Bob.
    wire.close();
    await bob.manager.acceptFileOffer(ALICE, fileId);
    wire.open = true;

    const chunk = (index: number) =>
      bob.manager.receiver.handleChunk(ALICE, {
        type: "file-chunk",
        fileId,
        chunkIndex: index,
        totalChunks: total,
        data: bytes.subarray(index * CHUNK_SIZE, (index + 1) * CHUNK_SIZE).toString("base64"),
      });
    await Promise.all(Array.from({ length: total }, (_, index) => chunk(index)));
    // The first chunks went to the host in gathered writes, as many as may be in flight; the queue held the next ones.
    const firstDropped = WRITES_IN_FLIGHT * GATHER_CHUNKS + MAX_QUEUED_CHUNKS;
    expect(warnings).toContain(`transfer ${fileId} is receiving faster than it can store — pausing at chunk ${firstDropped}`);
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    const request = wire.log.find((entry) => entry.message.type === "resume-transfer")?.message;
    expect(request).toMatchObject({ fileId, receivedChunks: firstDropped, totalChunks: total });
    expect(readFileSync(join(desktop(), "burst.bin")).equals(bytes)).toBe(true);
  });
});

describe("directory offers", () => {
  it("lets the receiver ask for single files, each arriving as an ordinary offer", async () => {
    const files = ["a.txt", "b.txt", "c.txt"].map((name) => ({ name: `sub/${name}`, ...aliceFile(name, 100) }));
    alice.manager.sendDirOffer(BOB, "/home/alice/project", files.map(({ name, path, bytes }) => ({ name, path, size: bytes.length })));
    await until(() => bob.manager.dirOffers.length === 1, "the directory offer");
    const dir = only(bob.manager.dirOffers, "directory offer");
    expect(dir).toMatchObject({ dirName: "project", fromPeerId: ALICE, files: files.map((f) => ({ name: f.name, size: 100 })) });

    bob.manager.requestFileFromDir(ALICE, dir.dirId, "sub/b.txt");
    await until(() => bob.manager.fileOffers.length === 1, "the file's offer");
    const { fileId, fileName } = only(bob.manager.fileOffers, "offer");
    expect(fileName).toBe("b.txt");
    await bob.manager.acceptFileOffer(ALICE, fileId);
    await until(() => transferOf(bob, fileId)?.status === "complete", "the save");
    expect(readFileSync(join(desktop(), "b.txt")).equals(files[1]?.bytes ?? Buffer.alloc(0))).toBe(true);
    expect(transferOf(alice, fileId)).toBeUndefined(); // the sending side shows no progress for it
    expect(alice.records).toEqual([]);
  });
});
