import { afterEach, beforeEach } from "vitest";
import { invoke } from "../../bridge/invoke";
import { useDirectMessages, type Harness, type Person } from "../direct-messages/test-harness";
import { GroupMessages } from "./group-messages";
import { GroupStore } from "./group-store";
import { installGroups } from "./install-groups";

/** Alice's direct messages and groups side by side on the test's host, as the engine installs them. */
export interface GroupHarness extends Harness {
  groups: GroupStore;
  group: GroupMessages;
  /** Opens the person's link and runs the open steps, as the network layer does. */
  openLinkTo(person: Person): void;
}

export const peer8 = (id: string) => `${id.slice(0, 8)}...`;

export function useGroups(): () => GroupHarness {
  const direct = useDirectMessages();
  let active: GroupHarness | null = null;
  let remove: (() => void) | null = null;

  beforeEach(() => {
    const h = direct();
    const groups = new GroupStore();
    h.store.setGroupLookup((id) => groups.isGroup(id));
    const group = new GroupMessages({ store: h.store, groups, keys: h.keys, isBotPeer: (peerId) => h.bots.has(peerId) });
    remove = installGroups(h.features, group, { peerId: h.alice.peerId, displayName: () => "Alice" });
    active = Object.assign(h, {
      groups,
      group,
      openLinkTo(person: Person) {
        h.open.add(person.peerId);
        h.features.openSteps.run(h.links.channelTo(person.peerId));
      },
    });
  });
  afterEach(() => {
    remove?.();
    remove = null;
    active = null;
  });

  return () => {
    if (!active) throw new Error("no harness outside a test");
    return active;
  };
}

/** The key a group has in the database, opened again the way a restart would. */
export async function storedGroupKey(groupId: string): Promise<string | undefined> {
  const rows = await invoke<{ groupId: string; symmetricKey: string }[]>("db_get_all_group_keys");
  const row = rows.find((entry) => entry.groupId === groupId);
  return row && (await invoke<string>("decrypt_at_rest", { ciphertextHex: row.symmetricKey }));
}
