import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import type { HostTransport } from "../../bridge/host-transport";
import { invoke } from "../../bridge/invoke";
import { startStdioHost, type StdioHost } from "../../bridge/stdio-host";
import { setUpIdentity, useRealHostPerTest, type RecordingHost } from "../../bridge/test-host";
import type { FeatureRegistry } from "../../network/feature-registry";
import { PeerSteps } from "../../network/peer-steps";
import { dispatchPeerMessage, type MessageContext } from "../../network/protocol";
import type { ChatMessage } from "../../network/protocol/chat-message";
import { CLOSE_STEPS, OPEN_STEPS } from "../../network/step-slots";
import { recordingLinks } from "../../network/test-links";
import { KeyTrust } from "../contacts/key-trust";
import { MessageStore } from "../message-store";
import { DirectMessages } from "./direct-messages";
import { installDirectMessages } from "./install-direct-messages";

export interface Person {
  peerId: string;
  x25519: string;
}

/** Alice's feature on the test's host, wired to recording links; Bob and Carol are real identities on hosts of their own. */
export interface Harness {
  host: RecordingHost;
  alice: Person;
  bob: Person;
  carol: Person;
  store: MessageStore;
  keys: KeyTrust;
  feature: DirectMessages;
  features: FeatureRegistry;
  links: ReturnType<typeof recordingLinks>;
  /** Peers whose link is open; Bob's is open unless a test closes it. */
  open: Set<string>;
  bots: Set<string>;
  /** Alice's display name as the feature reads it at each send; a test may rename her. */
  self: { name: string };
  notifications: [title: string, text: string][];
  /** Every console warning and info line, label dropped, values joined. */
  logs: string[];
  /** What was sent to a peer, by type. */
  sentTo(peerId: string, type?: string): Record<string, unknown>[];
  /** The person's signed key exchange, verified through Alice's key trust. */
  learnKeyOf(person: Person): Promise<void>;
  /** Text sealed by `from` for Alice. */
  sealForAlice(from: Person, text: string): Promise<string>;
  /** What Bob reads of a body Alice sealed for him. */
  openAsBob(ciphertext: string): Promise<string>;
  /** A raw peer message through the real receive pipeline. */
  deliver(from: Person, message: Record<string, unknown>): Promise<void>;
  /** Waits for the store's background writes. */
  settled(): Promise<void>;
}

async function createIdentity(transport: HostTransport, name: string): Promise<Person> {
  const peerId = await setUpIdentity(transport, name, `${name} has a long password`);
  return { peerId, x25519: (await transport.call("get_x25519_public_key", {})) as string };
}

function featureRegistry(links: FeatureRegistry["links"]): FeatureRegistry {
  return {
    openSteps: new PeerSteps(OPEN_STEPS),
    closeSteps: new PeerSteps(CLOSE_STEPS),
    links,
    useAcceptedContacts: () => undefined,
    useCallHandlers: () => undefined,
    mediaLinkTo: () => null,
  };
}

/** A chat record from `from` to `to` as a peer would send it. */
export function chatFrom(from: Person, to: Person, id: string, body: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return {
    id,
    senderPeerId: from.peerId,
    senderName: "Bob",
    recipientPeerId: to.peerId,
    body,
    timestamp: 1_700_000_000_000,
    encrypted: false,
    messageType: "text",
    ...extra,
  };
}

/** Sets up the harness around each test of the file; read it inside a test. */
export function useDirectMessages(): () => Harness {
  const aliceHost = useRealHostPerTest();
  const peerHosts: Record<"bob" | "carol", StdioHost | null> = { bob: null, carol: null };
  const people: Partial<Record<"bob" | "carol", Person>> = {};
  // One holder, filled by the hooks: the test reads what its own setup made.
  const active: { harness: Harness | null; remove: (() => void) | null } = { harness: null, remove: null };

  beforeAll(async () => {
    for (const name of ["bob", "carol"] as const) {
      const host = startStdioHost();
      peerHosts[name] = host;
      people[name] = await createIdentity(host.transport, name);
    }
  });
  afterAll(async () => {
    for (const host of Object.values(peerHosts)) await host?.close();
  });

  beforeEach(async () => {
    const alice = await createIdentity(aliceHost.current().transport, "alice");
    const bob = people.bob!;
    const carol = people.carol!;
    const store = new MessageStore();
    const keys = new KeyTrust();
    keys.setLocalKey(alice.peerId, alice.x25519);
    const open = new Set([bob.peerId]);
    const bots = new Set<string>();
    const notifications: [string, string][] = [];
    const logs: string[] = [];
    for (const level of ["warn", "log", "error"] as const) {
      vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => void logs.push(parts.slice(1).map(String).join(" ")));
    }
    const feature = new DirectMessages({
      store,
      keys,
      isBotPeer: (peerId) => bots.has(peerId),
      alerts: { notifyMessage: (title, text) => void notifications.push([title, text]), playMessageSound: () => undefined },
      nudgeOwnDevices: () => undefined,
    });
    const links = recordingLinks(open);
    const features = featureRegistry(links);
    const self = { name: "Alice" };
    active.remove = installDirectMessages(features, feature, { peerId: alice.peerId, displayName: () => self.name });
    const context = (): MessageContext => ({ localPeerId: alice.peerId, onCallSignal: () => undefined });
    const hostOf = (person: Person) => (person.peerId === bob.peerId ? peerHosts.bob! : peerHosts.carol!);

    active.harness = {
      host: aliceHost.current(),
      alice,
      bob,
      carol,
      store,
      keys,
      feature,
      features,
      links,
      open,
      bots,
      self,
      notifications,
      logs,
      sentTo: (peerId, type) =>
        links.sent
          .filter((entry) => entry.to === peerId && (type === undefined || entry.message.type === type))
          .map((entry) => entry.message),
      async learnKeyOf(person) {
        const signature = (await hostOf(person).transport.call("sign_key_exchange", { x25519PublicHex: person.x25519 })) as string;
        await keys.handleKeyExchange(context(), person.peerId, { type: "key-exchange", x25519PublicKey: person.x25519, signature });
      },
      sealForAlice: async (from, text) =>
        (await hostOf(from).transport.call("encrypt_for_peer", {
          remoteX25519PublicHex: alice.x25519,
          remotePeerId: alice.peerId,
          plaintext: text,
        })) as string,
      openAsBob: async (ciphertext) =>
        (await peerHosts.bob!.transport.call("decrypt_from_peer", {
          remoteX25519PublicHex: alice.x25519,
          remotePeerId: alice.peerId,
          ciphertextHex: ciphertext,
        })) as string,
      deliver: (from, message) => dispatchPeerMessage(context(), from.peerId, JSON.stringify(message)),
      settled: () => store.settled(),
    };
  });

  afterEach(async () => {
    active.remove?.();
    await active.harness?.store.settled();
    active.harness = null;
    active.remove = null;
    vi.restoreAllMocks();
  });

  return () => {
    if (!active.harness) throw new Error("no harness outside a test");
    return active.harness;
  };
}

/** The stored row of one message, as a restart would load it. */
export async function storedRow(id: string): Promise<Record<string, unknown> | undefined> {
  const rows = await invoke<Record<string, unknown>[]>("db_get_all_messages");
  return rows.find((row) => row.id === id);
}
