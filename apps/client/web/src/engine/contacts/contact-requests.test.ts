// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { invoke } from "../../bridge/invoke";
import { setUpIdentity, useRealHostPerTest } from "../../bridge/test-host";
import type { MessageContext } from "../../network/protocol";
import { recordingLinks } from "../../network/test-links";
import { ContactRequests } from "./contact-requests";
import { ContactStore, type ContactRow } from "./contact-store";

const host = useRealHostPerTest();
const BOB = "b".repeat(64);
const CONTEXT: MessageContext = { localPeerId: "a".repeat(64), onCallSignal: () => undefined };

interface Side {
  store: ContactStore;
  requests: ContactRequests;
  links: ReturnType<typeof recordingLinks>;
  notifications: string[];
}

function side(open: Set<string>, bots: Set<string> = new Set()): Side {
  const store = new ContactStore();
  const notifications: string[] = [];
  const requests = new ContactRequests(store, {
    isBotPeer: (peerId) => bots.has(peerId),
    notifyContactRequest: (name) => notifications.push(`Contact Request: ${name}`),
    notifyContactAccepted: (name) => notifications.push(`Contact Request Accepted: ${name}`),
  });
  const links = recordingLinks(open);
  requests.attach(links, () => "Alice");
  return { store, requests, links, notifications };
}

const storedContacts = () => invoke<ContactRow[]>("db_get_contacts");
const settle = () => new Promise((done) => setTimeout(done, 50));

beforeEach(async () => {
  await setUpIdentity(host.current().transport, "alice", "password1");
  localStorage.clear();
});

afterEach(settle);

describe("receiving contact requests and responses", () => {
  // Each case: the local record before, what arrives from Bob, and what follows.
  const cases = [
    {
      name: "a first request waits for the user and notifies",
      before: null,
      arrives: { type: "contact-request", displayName: "Bob" },
      after: { status: "pending", direction: "incoming", displayName: "Bob" },
      replies: [],
      notifications: ["Contact Request: Bob"],
    },
    {
      name: "a second request while one waits changes nothing and does not notify again",
      before: ["pending", "incoming"],
      arrives: { type: "contact-request", displayName: "Bob" },
      after: { status: "pending", direction: "incoming" },
      replies: [],
      notifications: [],
    },
    {
      name: "a request crossing our own is accepted at once",
      before: ["pending", "outgoing"],
      arrives: { type: "contact-request", displayName: "Bob" },
      after: { status: "accepted", direction: "outgoing" },
      replies: [{ type: "contact-response", accepted: true, displayName: "Alice" }],
      notifications: [],
    },
    {
      name: "a request from a contact is answered again",
      before: ["accepted", "outgoing"],
      arrives: { type: "contact-request", displayName: "Bob" },
      after: { status: "accepted", direction: "outgoing" },
      replies: [{ type: "contact-response", accepted: true, displayName: "Alice" }],
      notifications: [],
    },
    {
      name: "an acceptance of our request makes a contact and notifies",
      before: ["pending", "outgoing"],
      arrives: { type: "contact-response", accepted: true, displayName: "Bob" },
      after: { status: "accepted", direction: "outgoing" },
      replies: [],
      notifications: ["Contact Request Accepted: Bob"],
    },
    {
      name: "an acceptance that answers no request creates nothing",
      before: null,
      arrives: { type: "contact-response", accepted: true, displayName: "Bob" },
      after: null,
      replies: [],
      notifications: [],
    },
    {
      name: "a peer cannot accept the request it made itself",
      before: ["pending", "incoming"],
      arrives: { type: "contact-response", accepted: true, displayName: "Bob" },
      after: { status: "pending", direction: "incoming" },
      replies: [],
      notifications: [],
    },
    {
      name: "an acceptance from a contact changes nothing and does not notify again",
      before: ["accepted", "outgoing"],
      arrives: { type: "contact-response", accepted: true, displayName: "Bob" },
      after: { status: "accepted", direction: "outgoing" },
      replies: [],
      notifications: [],
    },
    {
      name: "a refusal removes even an accepted contact",
      before: ["accepted", "outgoing"],
      arrives: { type: "contact-response", accepted: false, displayName: "Bob" },
      after: null,
      replies: [],
      notifications: [],
    },
    {
      name: "a response without a decision changes nothing",
      before: ["pending", "outgoing"],
      arrives: { type: "contact-response", accepted: null, displayName: "" },
      after: { status: "pending", direction: "outgoing" },
      replies: [],
      notifications: [],
    },
  ] as const;

  it.each(cases)("$name", async ({ before, arrives, after, replies, notifications }) => {
    const alice = side(new Set([BOB]));
    if (before) await alice.store.addContact(BOB, "", before[0], before[1]);
    if (arrives.type === "contact-request") alice.requests.handleContactRequest(CONTEXT, BOB, arrives);
    else alice.requests.handleContactResponse(CONTEXT, BOB, arrives);
    await settle();

    expect(alice.store.contactStatus(BOB) ?? null).toEqual(after && { status: after.status, direction: after.direction });
    expect(alice.links.sent.map((entry) => entry.message)).toEqual(replies.map((reply) => ({ ...reply, v: 1 })));
    expect(alice.notifications).toEqual(notifications);
    // Memory and the database agree, so the same list comes back after a restart.
    const reloaded = new ContactStore();
    await reloaded.loadContacts();
    expect(reloaded.contactStatus(BOB) ?? null).toEqual(alice.store.contactStatus(BOB) ?? null);
    if (after && "displayName" in after) expect(reloaded.getContact(BOB)?.displayName).toBe(after.displayName);
  });

  it("cleans a name from the network before keeping it", async () => {
    const alice = side(new Set([BOB]));
    alice.requests.handleContactRequest(CONTEXT, BOB, { type: "contact-request", displayName: "\u0007Bob\u202e\n<b>x</b>" });
    await settle();
    expect(alice.store.getContact(BOB)?.displayName).toBe("Bob<b>x</b>");
    expect(alice.notifications).toEqual(["Contact Request: Bob<b>x</b>"]);
  });

  it.each([
    { switch: "true", status: "accepted", notification: "Contact Request Accepted: Bot" },
    { switch: null, status: "pending", notification: "Contact Request: Bot" },
  ])("a bot's request with auto-approval $switch ends $status", async ({ switch: value, status, notification }) => {
    if (value) localStorage.setItem("quorvale:bot-auto-approve", value);
    const alice = side(new Set([BOB]), new Set([BOB]));
    alice.requests.handleContactRequest(CONTEXT, BOB, { type: "contact-request", displayName: "Bot" });
    await settle();
    expect(alice.store.contactStatus(BOB)).toEqual({ status, direction: "incoming" });
    expect(alice.notifications).toEqual([notification]);
  });
});

describe("asking and answering", () => {
  it("requests sent at the same moment end accepted on both sides", async () => {
    const CAROL = "c".repeat(64);
    const alice = side(new Set([CAROL]));
    const carol = side(new Set([BOB]));
    alice.requests.sendContactRequest(CAROL);
    carol.requests.sendContactRequest(BOB);
    // Each side's request reaches the other after both were sent.
    const [fromAlice] = alice.links.sent;
    const [fromCarol] = carol.links.sent;
    carol.requests.handleContactRequest(CONTEXT, BOB, fromAlice!.message as never);
    alice.requests.handleContactRequest(CONTEXT, CAROL, fromCarol!.message as never);
    await settle();
    expect(alice.store.isAcceptedContact(CAROL)).toBe(true);
    expect(carol.store.isAcceptedContact(BOB)).toBe(true);
  });

  it("a request made offline goes out once when the link opens, and an offline acceptance too", async () => {
    const open = new Set<string>();
    const alice = side(open);
    alice.requests.sendContactRequest(BOB);
    expect(alice.links.sent).toEqual([]);
    open.add(BOB);
    void alice.requests.openStep(alice.links.channelTo(BOB));
    void alice.requests.openStep(alice.links.channelTo(BOB));
    expect(alice.links.sent.map((entry) => entry.message.type)).toEqual(["contact-request"]);

    const CAROL = "c".repeat(64);
    await alice.store.addContact(CAROL, "Carol", "pending", "incoming");
    alice.requests.respondToContactRequest(CAROL, true);
    open.add(CAROL);
    void alice.requests.openStep(alice.links.channelTo(CAROL));
    expect(alice.links.sent.at(-1)).toEqual({ to: CAROL, message: { type: "contact-response", accepted: true, displayName: "Alice", v: 1 } });
  });

  it("a decline removes the record here and in the database", async () => {
    const alice = side(new Set([BOB]));
    await alice.store.addContact(BOB, "Bob", "pending", "incoming");
    alice.requests.respondToContactRequest(BOB, false);
    await settle();
    expect(alice.store.getContact(BOB)).toBeUndefined();
    expect(await storedContacts()).toEqual([]);
    expect(alice.links.sent.map((entry) => entry.message)).toEqual([
      { type: "contact-response", accepted: false, displayName: "Alice", v: 1 },
    ]);
  });
});
