import { invoke } from "../../bridge/invoke";
import { log } from "../../diagnostics/logger";
import { ChangeNotifier } from "../../lib/change-notifier";

/**
 * How far replication from one peer has got: the peer's database (site id, upper-case hex, empty until
 * learnt) and the last version of that database's change feed of which every change was received.
 */
export interface ReplicationState {
  siteId: string;
  lastSeenVersion: number;
}

interface StateRow {
  peerId: string;
  siteId: string;
  lastSeenVersion: number;
}

/** Site ids travel as hex; the host writes them upper-case, peers may not. */
export function sameSite(a: string, b: string): boolean {
  return a.toUpperCase() === b.toUpperCase();
}

/** The replication state of each peer and this database's own site id, loaded at engine start. */
export class ReplicationStates {
  readonly changes = new ChangeNotifier();
  private readonly states = new Map<string, ReplicationState>();
  private siteId: string | null = null;

  /** This database's site id, or null while unknown or without the replication extension. */
  get localSiteId(): string | null {
    return this.siteId;
  }

  get(peerId: string): ReplicationState | undefined {
    return this.states.get(peerId);
  }

  /** The peer's state, entered as a first exchange (no site, version 0) when there is none. */
  ensure(peerId: string): ReplicationState {
    let state = this.states.get(peerId);
    if (!state) {
      state = { siteId: "", lastSeenVersion: 0 };
      this.states.set(peerId, state);
      this.changes.notify();
    }
    return state;
  }

  /** Changes the peer's state in memory only; it is stored once a response from the peer was applied. */
  update(peerId: string, state: ReplicationState): void {
    this.states.set(peerId, state);
    this.changes.notify();
  }

  /** Changes the peer's state in memory and stores it; a failed write leaves memory ahead of the disk. */
  async save(peerId: string, state: ReplicationState): Promise<void> {
    this.update(peerId, state);
    try {
      await invoke("db_save_cr_sync_state", { peerId, siteId: state.siteId, lastSeenVersion: state.lastSeenVersion });
    } catch (error) {
      log.sync.warn("failed to persist cr sync state:", error);
    }
  }

  async load(): Promise<void> {
    try {
      const rows = await invoke<StateRow[]>("db_get_cr_sync_states");
      for (const row of rows) this.states.set(row.peerId, { siteId: row.siteId, lastSeenVersion: row.lastSeenVersion });
      if (rows.length > 0) {
        this.changes.notify();
        log.sync.info(`loaded ${rows.length} cr-sync states from disk`);
      }
    } catch (error) {
      log.sync.warn("failed to load cr-sync states:", error);
    }
  }

  /** Without the replication extension there is none: replication is then never asked for. */
  async loadLocalSiteId(): Promise<void> {
    try {
      this.siteId = await invoke<string>("db_get_site_id");
      this.changes.notify();
      log.sync.info("local site ID:", `${this.siteId.slice(0, 8)}...`);
    } catch (error) {
      log.sync.warn("failed to generate site ID", error);
    }
  }
}
