import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../engine/message-store";
import { chatMessage } from "../../engine/message-store/test-fixtures";
import { startDecryption, type DecryptedCopy, type DecryptionStart } from "./decryption-plan";

const sealed = (id: string) => chatMessage(id, "a", "b", { encrypted: true, body: `cipher-${id}` });
const plain = (id: string) => chatMessage(id, "a", "b");
const opened = (row: ChatMessage): ChatMessage => ({ ...row, body: `text of ${row.id}` });

const one = sealed("01");
const two = sealed("02");
const three = sealed("03");
const between = sealed("015");
const clear = plain("01");
const editedTwo = { ...two, edited: true };
const readable: DecryptedCopy = { source: [one, two], keyVersion: 4, rows: [opened(one), opened(two)] };
const halfRead: DecryptedCopy = { source: [one, two], keyVersion: 4, rows: [opened(one), two] };
type CacheLookup = (row: ChatMessage) => string | undefined;
const cachedThree: CacheLookup = (row) => (row === three ? "text of 03" : undefined);
const nothingCached: CacheLookup = () => undefined;

describe("startDecryption", () => {
  it.each<[string, DecryptedCopy | null, ChatMessage[], number, CacheLookup, DecryptionStart]>([
    ["the first time", null, [one, two], 4, nothingCached, { rows: [one, two], sealed: [0, 1] }],
    ["the first time, a plaintext cached", null, [one, three], 4, cachedThree, { rows: [one, opened(three)], sealed: [0] }],
    ["rows appended", readable, [one, two, three], 4, nothingCached, { rows: [opened(one), opened(two), three], sealed: [2] }],
    ["only statuses changed", readable, [one, two], 4, nothingCached, { rows: readable.rows as ChatMessage[], sealed: [] }],
    ["an earlier row still unreadable", halfRead, [one, two, three], 4, nothingCached, { rows: [opened(one), two, three], sealed: [1, 2] }],
    ["a key was learnt", readable, [one, two, three], 5, cachedThree, { rows: [one, two, opened(three)], sealed: [0, 1] }],
    ["a row was deleted", readable, [two], 4, nothingCached, { rows: [opened(two)], sealed: [] }],
    ["an earlier row was edited", readable, [one, editedTwo, three], 4, nothingCached, { rows: [opened(one), editedTwo, three], sealed: [1, 2] }],
    ["a row arrived in the middle", readable, [one, between, two], 4, nothingCached, { rows: [opened(one), between, opened(two)], sealed: [1] }],
    ["plain rows stay as stored", null, [clear, two], 4, nothingCached, { rows: [clear, two], sealed: [1] }],
  ])("%s", (_name, previous, source, keyVersion, cached, start) => {
    expect(startDecryption(previous, source, keyVersion, cached)).toEqual(start);
  });
});
