/*
 * Serves the replication change feed as bridge commands: they give this database's site id, list
 * changes whole or in pages, apply a batch of changes, and store and list sync states. Applying
 * follows a fixed order: the batch is committed, then messages that have a tombstone are deleted,
 * and last the highest version in the feed is read and returned. A failure at one of these steps
 * ends the command with an error.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_table.hpp"
#include "db/commands.hpp"
#include "db/record_support.hpp"
#include "db/sync_change.hpp"
#include "db/sync_page.hpp"

namespace quorvale {
namespace {

constexpr std::string_view kSiteId = "SELECT hex(crsql_site_id())";
// The version bound is exclusive: with ?1 = 5 the listing starts at version 6. Changes that came
// from site ?2 are left out, so a peer isn't sent its own changes again.
const std::string kChangesSince =
    std::string(kChangeColumns) + " WHERE db_version > ?1 AND site_id != unhex(?2) ORDER BY db_version, seq";
// Inserting into crsql_changes merges a change into the table it names instead of storing a plain
// row. The placeholders follow the bind order in apply_one, and unhex reverses the hex used for
// the site id in listings.
constexpr std::string_view kApplyChange =
    "INSERT INTO crsql_changes ([table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], [seq])"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, unhex(?7), ?8, ?9)";
constexpr std::string_view kDropTombstoned = "DELETE FROM messages WHERE id IN (SELECT id FROM deleted_messages)";
// MAX over an empty feed is NULL, which COALESCE turns into version 0.
constexpr std::string_view kCurrentVersion = "SELECT COALESCE(MAX(db_version), 0) FROM crsql_changes";
constexpr std::string_view kSaveSyncState =
    "INSERT OR REPLACE INTO cr_sync_state (peer_id, site_id, last_seen_version) VALUES (?1, ?2, ?3)";
constexpr std::string_view kSyncStates = "SELECT peer_id, site_id, last_seen_version FROM cr_sync_state";

Result<Json> db_get_site_id(DbState& state) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(kSiteId);
  if (!query) return fail("failed to prepare site_id query: " + query.error().message);
  auto row = query->step();
  if (!row) return fail("failed to get site_id: " + row.error().message);
  // This query reads no table, so a missing row is reported as a failure rather than as an empty
  // id.
  if (!*row) return fail("failed to get site_id: no row");
  return Json(query->column_text(0));
}

Result<Json> db_get_changes_since(DbState& state, std::string peer_site_id, std::int64_t since_version) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(kChangesSince);
  if (!query) return fail("failed to prepare changes query: " + query.error().message);
  query->bind(1, since_version).bind(2, as_text(peer_site_id));
  return collect_json(
      *query,
      [](RowReader& row) -> Result<Json> {
        auto change = read_change(row);
        if (!change) return change.take_error();
        return to_json(std::move(*change));
      },
      "failed to query changes");
}

// The version and the optional seq together mark the last change the caller holds, so a listing
// can resume in the middle of one large version. The two limits bound a page by number of changes
// and by bytes.
Result<Json> db_get_changes_page(DbState& state, std::string peer_site_id, std::int64_t since_version,
                                 std::optional<std::int64_t> since_seq, std::int64_t max_changes,
                                 std::int64_t max_bytes) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  return read_change_page(**db, peer_site_id, {since_version, since_seq}, {max_changes, max_bytes});
}

Status apply_one(Statement& insert, const CrChange& change) {
  // SQLite refuses binds on a statement that was stepped and not reset. All nine parameters are
  // bound again, with NULL for an absent val, so nothing of the previous change carries over.
  insert.reset();
  insert.bind(1, as_text(change.table))
      .bind(2, as_text(change.pk))
      .bind(3, as_text(change.cid))
      .bind(4, change.val)
      .bind(5, change.col_version)
      .bind(6, change.db_version)
      .bind(7, as_text(change.site_id))
      .bind(8, change.cl)
      .bind(9, change.seq);
  return insert.run();
}

// Runs a prepared statement that returns no rows once more.
Status run_again(Statement& statement) {
  statement.reset();
  return statement.run();
}

// One transaction for the batch instead of one commit per change (a sync of
// thousands of changes would otherwise wait for as many disk flushes). Each
// change sits in its own savepoint, so a failing change is undone alone and
// those before it are still committed. The savepoint statements are
// prepared once: parsing them per change cost more than many a merge.
Status apply_batch(Database& db, Statement& insert, const std::vector<CrChange>& changes) {
  auto open = db.prepare("SAVEPOINT apply_change");
  if (!open) return open.take_error();
  auto release = db.prepare("RELEASE apply_change");
  if (!release) return release.take_error();
  auto undo = db.prepare("ROLLBACK TO apply_change");
  if (!undo) return undo.take_error();
  // The three savepoint statements are prepared before this point, so a failed prepare returns
  // with no transaction open.
  if (auto s = db.exec("BEGIN"); !s) return s;
  Status outcome;
  for (const auto& change : changes) {
    if (auto s = run_again(*open); !s) {
      outcome = s;
      break;
    }
    auto applied = apply_one(insert, change);
    // Ends the insert before the savepoint statements run, whether it succeeded or failed.
    insert.reset();
    // ROLLBACK TO undoes the change but leaves the savepoint open, so a release has to follow. If
    // the third of five changes fails, the first two are committed, the third is undone, the last
    // two aren't tried and the third's error is returned.
    if (!applied) {
      (void)run_again(*undo);
      (void)run_again(*release);
      outcome = applied;
      break;
    }
    if (auto s = run_again(*release); !s) {
      outcome = s;
      break;
    }
  }
  // This also runs after a failed change, to keep the ones before it. If the commit itself fails,
  // the rollback keeps the connection from staying inside a transaction, and the commit's error is
  // returned in place of the outcome.
  if (auto s = db.exec("COMMIT"); !s) {
    (void)db.exec("ROLLBACK");
    return s;
  }
  return outcome;
}

// An empty list is valid: it merges nothing, but the cleanup still runs and the current version is
// returned.
Result<Json> db_apply_changes(DbState& state, std::vector<CrChange> changes) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto insert = (*db)->prepare(kApplyChange);
  if (!insert) return fail("failed to prepare apply changes: " + insert.error().message);
  if (auto s = apply_batch(**db, *insert, changes); !s) return fail("failed to apply change: " + s.error().message);

  // A message deleted here stays deleted, whoever re-created it; the
  // deletion itself becomes a change for the other devices.
  if (auto s = execute(**db, kDropTombstoned, "blocklist cleanup failed", [](Statement&) {}); !s) return s.take_error();
  // Read after the cleanup, so that deletions recorded there are included in the returned version.
  auto version = (*db)->prepare(kCurrentVersion);
  if (!version) return fail("failed to get db_version: " + version.error().message);
  auto row = version->step();
  if (!row) return fail("failed to get db_version: " + row.error().message);
  return Json(*row ? version->column_int(0) : 0);
}

// The version is stored as the caller gives it, without a check against the feed.
Result<Json> db_save_cr_sync_state(DbState& state, std::string peer_id, std::string site_id,
                                   std::int64_t last_seen_version) {
  return execute_command(state, kSaveSyncState, "save cr sync state failed", [&](Statement& save) {
    save.bind(1, as_text(peer_id)).bind(2, as_text(site_id)).bind(3, last_seen_version);
  });
}

Result<Json> db_get_cr_sync_states(DbState& state) {
  return list_json(state, kSyncStates, [](RowReader& row) {
    return Json{{"peerId", row.text(0)}, {"siteId", row.text(1)}, {"lastSeenVersion", row.int64(2)}};
  });
}

}  // namespace

void register_sync_commands(CommandTable& table) {
  table.add("db_get_site_id", {"state"}, &db_get_site_id);
  table.add("db_get_changes_since", {"state", "peerSiteId", "sinceVersion"}, &db_get_changes_since);
  // sinceSeq can be left out, as for a first page, because its parameter is optional.
  table.add("db_get_changes_page", {"state", "peerSiteId", "sinceVersion", "sinceSeq", "maxChanges", "maxBytes"},
            &db_get_changes_page);
  table.add("db_apply_changes", {"state", "changes"}, &db_apply_changes);
  table.add("db_save_cr_sync_state", {"state", "peerId", "siteId", "lastSeenVersion"}, &db_save_cr_sync_state);
  table.add("db_get_cr_sync_states", {"state"}, &db_get_cr_sync_states);
}

}  // namespace quorvale
