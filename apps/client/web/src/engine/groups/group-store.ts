import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";
import { ulid } from "../../lib/ulid";
import { isKeyHex } from "../../network/protocol";
import { generateGroupKey } from "./group-crypto";

/** A group as held in memory and carried in invites; `createdAt` only on records read back from the database. */
export interface GroupRecord {
  id: string;
  name: string;
  /** Peer ids, the creator's own included. */
  members: string[];
  creatorPeerId?: string;
  createdAt?: number;
}

interface GroupRow {
  id: string;
  name: string;
  members: string[];
  creatorPeerId: string;
  createdAt: number;
}

interface GroupKeyRow {
  groupId: string;
  symmetricKey: string;
}

/** Seals a key for the database; it is never stored in the clear. */
async function persistKey(groupId: string, keyHex: string): Promise<void> {
  const sealed = await invoke<string>("encrypt_at_rest", { plaintextHex: keyHex });
  await invoke("db_save_group_key", { groupId, symmetricKey: sealed });
}

/**
 * The groups the local user belongs to and their shared keys. Keys are held in plain only in memory;
 * database failures are logged and the memory state is kept.
 */
export class GroupStore {
  readonly changes = new ChangeNotifier();
  private readonly groups = new Map<string, GroupRecord>();
  private readonly keys = new Map<string, string>();

  allGroups(): GroupRecord[] {
    return [...this.groups.values()];
  }

  getGroup(id: string): GroupRecord | undefined {
    return this.groups.get(id);
  }

  /**
   * The groups whose member list, as held here, names both: all a peer may catch up from the local
   * user, so a member removed from a group gets nothing more of it.
   */
  sharedGroupIds(localPeerId: string, peerId: string): string[] {
    return this.allGroups()
      .filter((group) => group.members.includes(localPeerId) && group.members.includes(peerId))
      .map((group) => group.id);
  }

  isGroup(id: string): boolean {
    return this.groups.has(id);
  }

  getGroupKey(id: string): string | undefined {
    return this.keys.get(id);
  }

  async storeGroupKey(id: string, keyHex: string): Promise<void> {
    this.keys.set(id, keyHex);
    this.changes.notify();
    try {
      await persistKey(id, keyHex);
    } catch (error) {
      log.db.error("failed to persist group key:", error);
    }
  }

  /** True when the group was new; a known group's record is never changed this way. */
  addGroupIfNew(record: GroupRecord): boolean {
    if (this.groups.has(record.id)) return false;
    this.groups.set(record.id, { ...record, members: [...new Set(record.members)] });
    this.changes.notify();
    return true;
  }

  /** A new group with a fresh key, stored; without a key when making one failed. */
  async createGroupRecord(name: string, members: string[], creatorPeerId: string): Promise<GroupRecord> {
    const record: GroupRecord = { id: ulid(), name, members, creatorPeerId };
    this.groups.set(record.id, record);
    try {
      const key = await generateGroupKey();
      this.keys.set(record.id, key);
      await persistKey(record.id, key);
    } catch (error) {
      log.crypto.error("failed to generate group key:", error);
    }
    this.changes.notify();
    await persistGroup(record, "failed to persist group:");
    return record;
  }

  async removeMember(groupId: string, peerId: string): Promise<void> {
    const group = this.groups.get(groupId);
    if (group) {
      this.groups.set(groupId, { ...group, members: group.members.filter((member) => member !== peerId) });
      this.changes.notify();
    }
    try {
      await invoke("db_remove_group_member", { groupId, peerId });
    } catch (error) {
      log.db.error("failed to remove group member:", error);
    }
  }

  /** The record and its key go; the group's messages stay. */
  async deleteGroup(groupId: string): Promise<void> {
    this.groups.delete(groupId);
    this.keys.delete(groupId);
    this.changes.notify();
    try {
      await invoke("db_delete_group", { id: groupId });
    } catch (error) {
      log.db.error("failed to delete group:", error);
    }
  }

  /** Runs before messages load, so that group messages find their group; replaces what was held. */
  async loadGroups(): Promise<void> {
    const held = this.groups.size > 0;
    this.groups.clear();
    this.keys.clear();
    try {
      const rows = await invoke<GroupRow[]>("db_get_groups");
      for (const row of rows) {
        const record: GroupRecord = { id: row.id, name: row.name, members: row.members, createdAt: row.createdAt };
        if (row.creatorPeerId) record.creatorPeerId = row.creatorPeerId;
        this.groups.set(row.id, record);
      }
      if (held || rows.length > 0) this.changes.notify();
      log.db.info(`loaded ${rows.length} groups`);
    } catch (error) {
      log.db.error("failed to load groups:", error);
    }
    await this.loadKeys();
  }

  private async loadKeys(): Promise<void> {
    let loaded = 0;
    try {
      for (const row of await invoke<GroupKeyRow[]>("db_get_all_group_keys")) {
        // A bare key is one an older version stored before keys were sealed: it is sealed now.
        const legacy = isKeyHex(row.symmetricKey);
        const key = legacy ? row.symmetricKey : await invoke<string>("decrypt_at_rest", { ciphertextHex: row.symmetricKey });
        this.keys.set(row.groupId, key);
        loaded += 1;
        if (legacy) await persistKey(row.groupId, key);
      }
    } catch (error) {
      log.crypto.error("failed to load group keys:", error);
    }
    if (loaded > 0) this.changes.notify();
    log.crypto.info(`loaded ${loaded} group keys`);
  }
}

/** Stores a group record; an existing one keeps its fields. */
export async function persistGroup(record: GroupRecord, failure: string): Promise<void> {
  try {
    await invoke("db_create_group", {
      id: record.id,
      name: record.name,
      members: record.members,
      creatorPeerId: record.creatorPeerId ?? "",
    });
  } catch (error) {
    log.db.error(failure, error);
  }
}
