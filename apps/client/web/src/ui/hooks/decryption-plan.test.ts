import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../engine/message-store";
import { chatMessage } from "../../engine/message-store/test-fixtures";
import { planDecryption, type DecryptedCopy } from "./decryption-plan";

const sealed = (id: string) => chatMessage(id, "a", "b", { encrypted: true, body: `cipher-${id}` });
const plain = (id: string) => chatMessage(id, "a", "b");
const opened = (row: ChatMessage): ChatMessage => ({ ...row, body: `text of ${row.id}` });

const one = sealed("01");
const two = sealed("02");
const three = sealed("03");
const clear = plain("01");
const readable: DecryptedCopy = { source: [one, two], keyVersion: 4, rows: [opened(one), opened(two)] };
const halfRead: DecryptedCopy = { source: [one, two], keyVersion: 4, rows: [opened(one), two] };

describe("planDecryption", () => {
  it.each<[string, DecryptedCopy | null, ChatMessage[], number, ReturnType<typeof planDecryption>]>([
    ["nothing encrypted", readable, [plain("01"), plain("02")], 4, { kind: "as-stored" }],
    ["the first time", null, [one], 4, { kind: "full" }],
    ["rows appended", readable, [one, two, three], 4, { kind: "append", from: 2 }],
    ["only statuses changed", readable, [one, two], 4, { kind: "append", from: 2 }],
    ["rows appended, an earlier one unreadable", halfRead, [one, two, three], 4, { kind: "full" }],
    ["a key was learnt", readable, [one, two, three], 5, { kind: "full" }],
    ["a row was deleted", readable, [one], 4, { kind: "full" }],
    ["an earlier row was replaced", readable, [one, { ...two, edited: true }, three], 4, { kind: "full" }],
    ["a row arrived in the middle", readable, [one, three, two], 4, { kind: "full" }],
    ["a plain conversation gets an encrypted row", { source: [clear], keyVersion: 4, rows: [clear] }, [clear, two], 4, { kind: "append", from: 1 }],
  ])("%s", (_name, previous, source, keyVersion, plan) => {
    expect(planDecryption(previous, source, keyVersion)).toEqual(plan);
  });
});
