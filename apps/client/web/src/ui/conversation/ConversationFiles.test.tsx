// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useRealHostPerFile } from "../../bridge/test-host";
import { ALICE as ME, BOB, chatMessage } from "../../engine/message-store/test-fixtures";
import { FileTransferManager, type FileTransfer } from "../../engine/transfers";
import { stagedFiles } from "../hooks/staged-files";
import { TransfersProvider } from "../hooks/TransfersProvider";
import { ConversationAttachments, FileOfferCard, FilesAfterRows, useSharesDirectory } from "./ConversationFiles";

// A host transport is installed, as inside the native host.
useRealHostPerFile();

/** The real manager, recording what the views ask of it instead of sending. */
class RecordingTransfers extends FileTransferManager {
  readonly calls: unknown[][] = [];
  override async sendFileOffer(peerId: string, path: string) {
    this.calls.push(["sendFileOffer", peerId, path]);
    if (path.endsWith("broken")) throw new Error("cannot offer");
  }
  override async acceptFileOffer(peerId: string, fileId: string) {
    this.calls.push(["acceptFileOffer", peerId, fileId]);
  }
  override requestFileFromDir(peerId: string, dirId: string, fileName: string) {
    this.calls.push(["requestFileFromDir", peerId, dirId, fileName]);
  }
}

let transfers: RecordingTransfers;

beforeEach(() => {
  transfers = new RecordingTransfers();
});

afterEach(() => {
  cleanup();
  stagedFiles.take(BOB);
  vi.restoreAllMocks();
});

const withTransfers = (children: ReactNode) => render(<TransfersProvider api={transfers}>{children}</TransfersProvider>);

function transfer(fileId: string, extra: Partial<FileTransfer> = {}): FileTransfer {
  return { fileId, fileName: "notes.txt", fileSize: 2048, peerId: BOB, direction: "receive", progress: 0, status: "transferring", ...extra };
}

function card(fileId: string, fileName: string, own: boolean) {
  const message = chatMessage(`m-${fileId}`, own ? ME : BOB, own ? BOB : ME, { messageType: "file-offer" });
  const offer = { fileId, fileName, fileSize: 1536 };
  return <FileOfferCard key={fileId} message={message} offer={offer} own={own} peerId={BOB} name="Bob" />;
}

const line = (fileId: string) => document.getElementById(`msg-m-${fileId}`)!.querySelector(".file-card-line")!.textContent;

describe("file-offer cards", () => {
  it("say who offered what, then show the transfer's state or the accept button", () => {
    transfers.store.put(transfer("sent", { direction: "send", progress: 0.426, status: "transferring" }));
    transfers.store.addOffer({ fileId: "waiting", fileName: "plan.pdf", fileSize: 1536, fromPeerId: BOB });
    withTransfers([card("sent", "report.txt", true), card("waiting", "plan.pdf", false), card("gone", "old.txt", false)]);

    expect(line("sent")).toMatch(/^\d\d:\d\d.*yousent a file:report\.txt1\.5 KB43%$/);
    // No transfer and no offer awaiting the user: nothing to show after the size.
    expect(line("gone")).toMatch(/Boboffers a file:old\.txt1\.5 KB$/);
    const waiting = document.getElementById("msg-m-waiting")!;
    fireEvent.click(within(waiting).getByRole("button", { name: "accept" }));
    expect(transfers.calls).toEqual([["acceptFileOffer", BOB, "waiting"]]);
  });

  it.each<[Partial<FileTransfer>, string, string]>([
    [{ status: "transferring", progress: 0.5 }, "50%", "success"],
    [{ status: "pending", progress: 0 }, "0%", "success"],
    [{ status: "complete", progress: 1 }, "done", "success"],
    [{ status: "error", progress: 0.3, error: "The file changed at the sender" }, "error", "danger"],
    [{ status: "interrupted", progress: 0.499 }, "paused 50%", "warning"],
  ])("progress %o reads %s in the %s colour", (state, label, tone) => {
    transfers.store.put(transfer("f", state));
    withTransfers(card("f", "notes.txt", false));
    const progress = document.querySelector(".transfer-progress")!;
    expect(progress.querySelector(".transfer-label")!.textContent).toBe(label);
    expect(progress.classList.contains(tone)).toBe(true);
    expect(progress.getAttribute("title")).toBe(state.error ?? null);
    expect(screen.queryByRole("button", { name: "accept" })).toBeNull();
  });

  it("preview only completed, received images, through the local-file address; a failed load removes it", () => {
    const done = { status: "complete", progress: 1, savedPath: "/home/u/Desktop/x" } as const;
    transfers.store.put(transfer("photo", { ...done, fileName: "Cat.JPG" }));
    transfers.store.put(transfer("text", { ...done, fileName: "cat.txt" }));
    transfers.store.put(transfer("half", { fileName: "cat.png", status: "interrupted", progress: 0.5 }));
    transfers.store.put(transfer("mine", { ...done, fileName: "cat.png", direction: "send" }));
    withTransfers(["photo", "text", "half", "mine"].map((id) => card(id, id, id === "mine")));

    const previews = screen.getAllByRole("button", { name: "Transferred file preview" });
    expect(previews).toHaveLength(1);
    const image = previews[0] as HTMLImageElement;
    expect(image.getAttribute("src")).toBe("/local-file/photo");
    expect(image.getAttribute("loading")).toBe("lazy");

    const open = vi.spyOn(window, "open").mockReturnValue(null);
    fireEvent.click(image);
    fireEvent.keyDown(image, { key: "Enter" });
    fireEvent.keyDown(image, { key: " " });
    fireEvent.keyDown(image, { key: "a" });
    expect(open).toHaveBeenCalledTimes(3);
    expect(open).toHaveBeenCalledWith("/local-file/photo", "_blank", "noopener,noreferrer");

    fireEvent.error(image);
    expect(screen.queryByRole("button", { name: "Transferred file preview" })).toBeNull();
  });
});

describe("files after the rows", () => {
  it("list the peer's directories with a download per file, and transfers no row shows", () => {
    const files = [
      { name: "a.txt", size: 10 },
      { name: "deep/b.bin", size: 4096 },
    ];
    transfers.store.addDirOffer({ dirId: "d1", dirName: "photos", files, fromPeerId: BOB }, 20);
    transfers.store.addDirOffer({ dirId: "d2", dirName: "elsewhere", files, fromPeerId: "someone-else" }, 20);
    transfers.store.put(transfer("fetched", { fileName: "b.bin", fileSize: 4096, progress: 0.25 }));
    transfers.store.put(transfer("carded", { direction: "send" }));
    transfers.store.put(transfer("other-peer", { peerId: "someone-else" }));
    const offers = new Map([["m-carded", { fileId: "carded", fileName: "notes.txt", fileSize: 2048 }]]);
    withTransfers(<FilesAfterRows peerId={BOB} name="Bob" offers={offers} />);

    const directories = document.querySelectorAll(".dir-offer");
    expect(directories).toHaveLength(1);
    expect(directories[0]!.querySelector(".file-card-line")!.textContent).toBe("Bobshares directory:photos/");
    const entries = [...directories[0]!.querySelectorAll("li")].map((entry) => entry.textContent);
    expect(entries).toEqual(["a.txt10 Bdownload", "deep/b.bin4.0 KBdownload"]);
    fireEvent.click(within(directories[0] as HTMLElement).getAllByRole("button", { name: "download" })[1]!);
    expect(transfers.calls).toEqual([["requestFileFromDir", BOB, "d1", "deep/b.bin"]]);

    const loose = [...document.querySelectorAll(".loose-transfer")].map((entry) => entry.textContent);
    expect(loose).toEqual(["receivingb.bin4.0 KB25%"]);
  });
});

describe("staged attachments", () => {
  it("show each file with its remove button, and send offers them in order, going on past a failure", async () => {
    stagedFiles.add(BOB, ["/home/u/one.txt", "/home/u/broken", "/home/u/two.png", "/home/u/one.txt"]);
    stagedFiles.add("someone-else", ["/home/u/theirs.txt"]);
    withTransfers(<ConversationAttachments peerId={BOB} />);
    expect(screen.getByRole("button", { name: "send 3 files" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Remove two.png" }));
    fireEvent.click(screen.getByRole("button", { name: "send 2 files" }));
    await vi.waitFor(() => expect(transfers.calls).toHaveLength(2));
    expect(transfers.calls).toEqual([
      ["sendFileOffer", BOB, "/home/u/one.txt"],
      ["sendFileOffer", BOB, "/home/u/broken"],
    ]);
    expect(document.querySelector(".staged-files")).toBeNull();
    expect(stagedFiles.of("someone-else")).toHaveLength(1);

    stagedFiles.take("someone-else");
    stagedFiles.add(BOB, ["/home/u/only.txt"]);
    expect(await screen.findByRole("button", { name: "send 1 file" })).toBeTruthy();
  });
});

describe("the conversation's own view of transfers", () => {
  it("re-renders when the peer starts sharing a directory, not with each step of a transfer's progress", () => {
    let renders = 0;
    function Conversation() {
      renders += 1;
      return <p>{useSharesDirectory(BOB) ? "shares" : "shares nothing"}</p>;
    }
    transfers.store.put(transfer("big"));
    withTransfers(<Conversation />);
    act(() => {
      for (let percent = 1; percent <= 50; percent++) transfers.store.update("big", { progress: percent / 100 });
    });
    expect(renders).toBe(1);
    act(() => transfers.store.addDirOffer({ dirId: "d1", dirName: "photos", files: [], fromPeerId: BOB }, 10));
    expect(screen.getByText("shares")).toBeTruthy();
    expect(renders).toBe(2);
  });
});
