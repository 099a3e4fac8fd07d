/*
 * Brings a database up to the newest schema by running, in order, the steps its stored version has
 * not reached. The version lives in SQLite's user_version, and each step changes it in the same
 * transaction as the schema, so the two cannot drift apart. Most steps are plain SQL text; the one
 * that depends on whether the messages table is replicated is a function. run_migrations() drives
 * the whole and stops at the first failure, and the next run resumes from the step that failed.
 */
#include "db/migrations.hpp"

#include <string>
#include <vector>

#include "core/diagnostics.hpp"
#include "db/database.hpp"
#include "db/replication_setup.hpp"

namespace quorvale {
namespace {

// One schema step. Exactly one of `sql` and `routine` is set: run_migrations() calls the routine
// when there is one and otherwise hands the entry to apply_sql_migration(), which executes `sql`
// without a null check.
struct Migration {
  std::uint32_t version;
  const char* name;
  const char* sql;               // null for a routine entry
  Status (*routine)(Database&);  // null for an SQL entry
};

// Versions 2 and 6 were never released.
const std::vector<Migration>& migration_list() {
  // Entries stand in ascending version order and must stay so, because each step writes its own
  // number as the new version. A new step belongs at the end with a higher number: a database
  // already past a number never runs it. Version 7 copies rows with SELECT *, which works because
  // messages_new lists its columns in the order that versions 1, 3 and 5 created them. It also
  // creates the index again, since dropping a table drops its indexes.
  static const std::vector<Migration> list = {
      {1, "create_messages_table",
       "CREATE TABLE IF NOT EXISTS messages ("
       " id TEXT NOT NULL PRIMARY KEY,"
       " sender_peer_id TEXT NOT NULL DEFAULT '',"
       " sender_name TEXT NOT NULL DEFAULT '',"
       " recipient_peer_id TEXT NOT NULL DEFAULT '',"
       " body TEXT NOT NULL DEFAULT '',"
       " timestamp INTEGER NOT NULL DEFAULT 0);"
       "CREATE INDEX IF NOT EXISTS idx_messages_conversation ON messages (sender_peer_id, recipient_peer_id);",
       nullptr},
      {3, "add_encrypted_column", "ALTER TABLE messages ADD COLUMN encrypted INTEGER NOT NULL DEFAULT 0;", nullptr},
      {4, "create_known_keys_table",
       "CREATE TABLE IF NOT EXISTS known_keys ("
       " peer_id TEXT PRIMARY KEY,"
       " x25519_public TEXT NOT NULL,"
       " first_seen INTEGER NOT NULL,"
       " last_seen INTEGER NOT NULL);",
       nullptr},
      {5, "add_message_type_column", "ALTER TABLE messages ADD COLUMN message_type TEXT NOT NULL DEFAULT 'text';",
       nullptr},
      {7, "recreate_messages_for_crr",
       "CREATE TABLE IF NOT EXISTS messages_new ("
       " id TEXT NOT NULL PRIMARY KEY,"
       " sender_peer_id TEXT NOT NULL DEFAULT '',"
       " sender_name TEXT NOT NULL DEFAULT '',"
       " recipient_peer_id TEXT NOT NULL DEFAULT '',"
       " body TEXT NOT NULL DEFAULT '',"
       " timestamp INTEGER NOT NULL DEFAULT 0,"
       " encrypted INTEGER NOT NULL DEFAULT 0,"
       " message_type TEXT NOT NULL DEFAULT 'text');"
       "INSERT OR IGNORE INTO messages_new SELECT * FROM messages;"
       "DROP TABLE messages;"
       "ALTER TABLE messages_new RENAME TO messages;"
       "CREATE INDEX IF NOT EXISTS idx_messages_conversation ON messages (sender_peer_id, recipient_peer_id);",
       nullptr},
      {8, "add_reply_to_column", "ALTER TABLE messages ADD COLUMN reply_to TEXT NOT NULL DEFAULT '';", nullptr},
      {9, "create_deleted_messages_table",
       "CREATE TABLE IF NOT EXISTS deleted_messages (id TEXT NOT NULL PRIMARY KEY);", nullptr},
      {10, "create_groups_tables",
       "CREATE TABLE IF NOT EXISTS groups ("
       " id TEXT NOT NULL PRIMARY KEY,"
       " name TEXT NOT NULL DEFAULT '',"
       " created_at INTEGER NOT NULL DEFAULT 0);"
       "CREATE TABLE IF NOT EXISTS group_members ("
       " group_id TEXT NOT NULL DEFAULT '',"
       " peer_id TEXT NOT NULL DEFAULT '',"
       " PRIMARY KEY (group_id, peer_id));",
       nullptr},
      {11, "create_group_keys_table",
       "CREATE TABLE IF NOT EXISTS group_keys ("
       " group_id TEXT NOT NULL PRIMARY KEY,"
       " symmetric_key TEXT NOT NULL DEFAULT '');",
       nullptr},
      {12, "create_reactions_and_edited_columns",
       "CREATE TABLE IF NOT EXISTS message_reactions ("
       " message_id TEXT NOT NULL DEFAULT '',"
       " peer_id TEXT NOT NULL DEFAULT '',"
       " emoji TEXT NOT NULL DEFAULT '',"
       " PRIMARY KEY (message_id, peer_id, emoji));"
       "ALTER TABLE messages ADD COLUMN edited INTEGER NOT NULL DEFAULT 0;"
       "ALTER TABLE messages ADD COLUMN edited_at INTEGER NOT NULL DEFAULT 0;",
       nullptr},
      {13, "create_contacts_table",
       "CREATE TABLE IF NOT EXISTS contacts ("
       " peer_id TEXT NOT NULL PRIMARY KEY,"
       " display_name TEXT NOT NULL DEFAULT '',"
       " added_at INTEGER NOT NULL DEFAULT 0);",
       nullptr},
      {14, "create_cr_sync_state_table",
       "CREATE TABLE IF NOT EXISTS cr_sync_state ("
       " peer_id TEXT NOT NULL PRIMARY KEY,"
       " site_id TEXT NOT NULL DEFAULT '',"
       " last_seen_version INTEGER NOT NULL DEFAULT 0);",
       nullptr},
      {15, "add_contact_status_direction",
       "ALTER TABLE contacts ADD COLUMN status TEXT NOT NULL DEFAULT 'accepted';"
       "ALTER TABLE contacts ADD COLUMN direction TEXT NOT NULL DEFAULT 'outgoing';",
       nullptr},
      {16, "add_deleted_at_column",
       "ALTER TABLE deleted_messages ADD COLUMN deleted_at INTEGER NOT NULL DEFAULT 0;"
       "UPDATE deleted_messages SET deleted_at = strftime('%s', 'now') WHERE deleted_at = 0;",
       nullptr},
      {17, "add_delivered_column", nullptr, migrate_v17_delivered},
      {18, "add_group_creator_column", "ALTER TABLE groups ADD COLUMN creator_peer_id TEXT NOT NULL DEFAULT '';",
       nullptr},
      {19, "add_known_keys_display_name", "ALTER TABLE known_keys ADD COLUMN display_name TEXT NOT NULL DEFAULT '';",
       nullptr},
      {20, "add_expires_at_column", "ALTER TABLE messages ADD COLUMN expires_at INTEGER NOT NULL DEFAULT 0;", nullptr},
      {21, "create_fts5_table",
       "CREATE VIRTUAL TABLE IF NOT EXISTS message_fts USING fts5("
       "message_id UNINDEXED, plaintext_body, sender_name, timestamp UNINDEXED);",
       nullptr},
      {22, "create_crash_reports_and_settings",
       "CREATE TABLE IF NOT EXISTS crash_reports ("
       " id TEXT NOT NULL PRIMARY KEY,"
       " timestamp INTEGER NOT NULL DEFAULT 0,"
       " error TEXT NOT NULL DEFAULT '',"
       " stack TEXT NOT NULL DEFAULT '',"
       " app_version TEXT NOT NULL DEFAULT '',"
       " os TEXT NOT NULL DEFAULT '',"
       " source TEXT NOT NULL DEFAULT '');"
       "CREATE TABLE IF NOT EXISTS app_settings ("
       " key TEXT NOT NULL PRIMARY KEY,"
       " value TEXT NOT NULL DEFAULT '');",
       nullptr},
      {23, "add_encrypted_contact_storage",
       "ALTER TABLE contacts ADD COLUMN encrypted_data BLOB NOT NULL DEFAULT '';"
       "ALTER TABLE contacts ADD COLUMN is_encrypted INTEGER NOT NULL DEFAULT 0;",
       nullptr},
      // Replication keys a row by one column: the JSON array of the three
      // fields names a reaction the same way on every device.
      {24, "key_reactions_by_one_column",
       "CREATE TABLE IF NOT EXISTS message_reactions_new ("
       " id TEXT NOT NULL PRIMARY KEY,"
       " message_id TEXT NOT NULL DEFAULT '',"
       " peer_id TEXT NOT NULL DEFAULT '',"
       " emoji TEXT NOT NULL DEFAULT '');"
       "INSERT OR IGNORE INTO message_reactions_new"
       " SELECT json_array(message_id, peer_id, emoji), message_id, peer_id, emoji FROM message_reactions;"
       "DROP TABLE message_reactions;"
       "ALTER TABLE message_reactions_new RENAME TO message_reactions;",
       nullptr},
  };
  return list;
}

std::string set_version_sql(std::uint32_t version) { return "PRAGMA user_version = " + std::to_string(version) + ";"; }

// Runs `body` inside one deferred transaction; any failure rolls it back.
template <class Body>
Status in_transaction(Database& db, const std::string& prefix, Body body) {
  // If this fails, no transaction was opened here, so there is nothing to roll back.
  if (auto s = db.exec("BEGIN DEFERRED;"); !s)
    return fail(prefix + " failed to begin transaction: " + s.error().message);
  // The body's own error is returned and the result of the rollback is ignored, so the caller sees
  // the first cause.
  if (auto s = body(); !s) {
    (void)db.exec("ROLLBACK;");
    return s;
  }
  // SQLite can leave the transaction open when a commit fails, for instance on a busy database, so
  // it is rolled back before the connection is used again.
  if (auto s = db.exec("COMMIT;"); !s) {
    (void)db.exec("ROLLBACK;");
    return fail(prefix + " failed to commit: " + s.error().message);
  }
  return {};
}

// Runs the entry's whole SQL text and the version change as one unit. If the third of four
// statements fails, the first two are undone and the version stays where it was, so the step can
// be tried again from the start.
Status apply_sql_migration(Database& db, const Migration& step) {
  std::string prefix = "migration v" + std::to_string(step.version);
  return in_transaction(db, prefix, [&]() -> Status {
    if (auto s = db.exec(step.sql); !s) return fail(prefix + " failed: " + s.error().message);
    if (auto s = db.exec(set_version_sql(step.version)); !s) {
      return fail(prefix + " failed to set user_version: " + s.error().message);
    }
    return {};
  });
}

}  // namespace

// A database that never had a version set reports 0, which is below the first entry, so every step
// then runs.
Result<std::uint32_t> get_version(Database& db) {
  auto stmt = db.prepare("PRAGMA user_version;");
  if (!stmt) return fail("failed to read user_version: " + stmt.error().message);
  // Stepping has three outcomes: an error, no row, or a row. Only the last leaves a column to
  // read, so the first two are turned into failures before column_int() is called.
  auto row = stmt->step();
  if (!row) return fail("failed to read user_version: " + row.error().message);
  if (!*row) return fail("failed to read user_version: no row");
  return static_cast<std::uint32_t>(stmt->column_int(0));
}

// Adds the delivered column. cr-sqlite wants schema changes to a replicated table placed between
// its begin and commit alter calls, while a plain table must skip both, as the functions may not
// exist there. The check is made once, before the transaction, so the two calls are either both
// made or both left out.
Status migrate_v17_delivered(Database& db) {
  bool replicated = table_replicated(db, "messages");
  return in_transaction(db, "migration v17", [&]() -> Status {
    if (replicated) {
      if (auto s = db.exec("SELECT crsql_begin_alter('messages');"); !s) {
        return fail("migration v17 crsql_begin_alter failed: " + s.error().message);
      }
    }
    // Rows already stored are set to 1, while the column default gives 0 to rows inserted later
    // without a value. The update has to stay in this step, as running it later would also mark
    // newer messages.
    if (auto s = db.exec("ALTER TABLE messages ADD COLUMN delivered INTEGER NOT NULL DEFAULT 0;"
                         "UPDATE messages SET delivered = 1;");
        !s) {
      return fail("migration v17 failed: " + s.error().message);
    }
    if (replicated) {
      if (auto s = db.exec("SELECT crsql_commit_alter('messages');"); !s) {
        return fail("migration v17 crsql_commit_alter failed: " + s.error().message);
      }
    }
    // A routine has to record its version itself, since run_migrations() does not do so after
    // calling it. Without this the step would run again on the next start and fail on the existing
    // column.
    if (auto s = db.exec(set_version_sql(17)); !s) {
      return fail("migration v17 failed to set user_version: " + s.error().message);
    }
    return {};
  });
}

// Applies the pending steps one after another, each in a transaction of its own. If version 20
// fails on a database at 16, versions 17 to 19 stay committed and the next run begins at 20.
Status run_migrations(Database& db) {
  auto from = get_version(db);
  if (!from) return from.take_error();
  for (const auto& step : migration_list()) {
    // Compared with the version read at the start, which is not refreshed as steps complete.
    if (step.version <= *from) continue;
    diagnostics() << "[db] applying migration v" << step.version << ": " << step.name << "\n";
    auto status = step.routine ? step.routine(db) : apply_sql_migration(db, step);
    if (!status) return status;
  }
  // Read back from the database, so the log reports what was really stored.
  auto to = get_version(db);
  if (!to) return to.take_error();
  if (*to != *from) {
    size_t applied = 0;
    // Counts entries instead of subtracting versions, because the numbering has gaps: going from 5
    // to 24 applies 18 steps, not 19.
    for (const auto& step : migration_list()) applied += step.version > *from && step.version <= *to;
    diagnostics() << "[db] migrations complete: v" << *from << " -> v" << *to << " (" << applied << " applied)\n";
  } else {
    diagnostics() << "[db] schema up to date at v" << kLatestSchemaVersion << "\n";
  }
  diagnostics().flush();
  return {};
}

}  // namespace quorvale
