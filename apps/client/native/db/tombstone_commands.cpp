/*
 * Deletes messages while remembering their ids in deleted_messages, and lists, empties and prunes
 * that memory. The deleting commands lock the records, read the clock once, write the tombstones
 * and then delete the rows, stopping at the first statement that fails. The order matters most for
 * the bulk forms, which copy the ids from the very rows about to go. Pruning works on the
 * tombstones alone, first by age and then by number.
 */
#include <cstdint>
#include <string>

#include "bridge/command_table.hpp"
#include "db/message_row.hpp"
#include "db/record_command_groups.hpp"

namespace quorvale {
namespace {

// Tombstones outlive their message so replication cannot bring it back;
// after this long they age out.
constexpr std::int64_t kTombstoneMaxAgeSeconds = 30 * 24 * 60 * 60;

// An id that already has a tombstone is skipped, so its first deleted_at stands and a repeated
// delete does not extend its life.
constexpr std::string_view kTombstoneOne = "INSERT OR IGNORE INTO deleted_messages (id, deleted_at) VALUES (?1, ?2)";
constexpr std::string_view kDeleteOne = "DELETE FROM messages WHERE id = ?1";
constexpr std::string_view kTombstoneAll =
    "INSERT OR IGNORE INTO deleted_messages (id, deleted_at) SELECT id, ?1 FROM messages";
constexpr std::string_view kDeleteAll = "DELETE FROM messages";
// The filter text uses ?1 and ?2 for the two peers, so the timestamp has to be ?3 here.
const std::string kTombstoneConversation =
    "INSERT OR IGNORE INTO deleted_messages (id, deleted_at) SELECT id, ?3 FROM messages WHERE " +
    std::string(kConversationFilter);
const std::string kDeleteConversation = "DELETE FROM messages WHERE " + std::string(kConversationFilter);
constexpr std::string_view kClearTombstones = "DELETE FROM deleted_messages";
constexpr std::string_view kTombstoneIds = "SELECT id FROM deleted_messages";
// A deleted_at of 0 marks an undated tombstone, which the first condition spares. With a cutoff of
// 1000, rows at 0 and 1000 stay and a row at 999 goes.
constexpr std::string_view kPruneAged = "DELETE FROM deleted_messages WHERE deleted_at > 0 AND deleted_at < ?1";
constexpr std::string_view kCountTombstones = "SELECT COUNT(*) FROM deleted_messages";
// Undated rows hold 0 and sort first, so they are the first to go here although age never removes
// them. Among rows with the same second, which one goes is not defined.
constexpr std::string_view kPruneOldest =
    "DELETE FROM deleted_messages WHERE id IN (SELECT id FROM deleted_messages ORDER BY deleted_at ASC LIMIT ?1)";

// The tombstone is written first and even without a matching message, so an
// id can be suppressed before the message arrives.
Result<Json> db_delete_single_message(DbState& state, std::string id) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  std::int64_t now = unix_seconds_now();
  auto status = execute(**db, kTombstoneOne, "blocklist insert failed",
                        [&](Statement& insert) { insert.bind(1, as_text(id)).bind(2, now); });
  if (status)
    status = execute(**db, kDeleteOne, "delete message failed", [&](Statement& del) { del.bind(1, as_text(id)); });
  if (!status) return status.take_error();
  return Json(nullptr);
}

// All the tombstones share one timestamp, so they reach the age limit together.
Result<Json> db_clear_messages(DbState& state) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  std::int64_t now = unix_seconds_now();
  auto status =
      execute(**db, kTombstoneAll, "blocklist insert failed", [&](Statement& insert) { insert.bind(1, now); });
  if (status) status = execute(**db, kDeleteAll, "clear messages failed", [](Statement&) {});
  if (!status) return status.take_error();
  return Json(nullptr);
}

Result<Json> db_delete_messages_for_peer(DbState& state, std::string peer_id1, std::string peer_id2) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  std::int64_t now = unix_seconds_now();
  // Insert and delete must keep the same filter and the same two peer bindings; changing one alone
  // would delete messages without a tombstone, or the reverse.
  auto status = execute(**db, kTombstoneConversation, "blocklist insert failed", [&](Statement& insert) {
    insert.bind(1, as_text(peer_id1)).bind(2, as_text(peer_id2)).bind(3, now);
  });
  if (status) {
    status = execute(**db, kDeleteConversation, "delete peer messages failed",
                     [&](Statement& del) { del.bind(1, as_text(peer_id1)).bind(2, as_text(peer_id2)); });
  }
  if (!status) return status.take_error();
  return Json(nullptr);
}

Result<Json> db_clear_deleted_messages(DbState& state) {
  return execute_command(state, kClearTombstones, "clear deleted_messages failed", [](Statement&) {});
}

// The query has no ORDER BY, so callers that need a fixed order must sort the ids.
Result<Json> db_get_deleted_message_ids(DbState& state) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(kTombstoneIds);
  if (!query) return fail("prepare failed: " + query.error().message);
  return collect_json(*query, [](RowReader& row) { return Json(row.text(0)); });
}

Result<std::int64_t> count_tombstones(Database& db) {
  auto count = db.prepare(kCountTombstones);
  if (!count) return fail("count deleted IDs failed: " + count.error().message);
  auto row = count->step();
  if (!row) return fail("count deleted IDs failed: " + row.error().message);
  // COUNT(*) gives a row even for an empty table; the 0 only covers a step that yields none.
  return *row ? count->column_int(0) : 0;
}

// Removes tombstones older than 30 days (undated ones never age), then the
// oldest ones beyond `maxKeep`. Returns how many rows were actually removed.
Result<Json> db_prune_deleted_ids(DbState& state, std::int64_t max_keep) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  std::int64_t cutoff = unix_seconds_now() - kTombstoneMaxAgeSeconds;
  auto status =
      execute(**db, kPruneAged, "prune old deleted IDs failed", [&](Statement& prune) { prune.bind(1, cutoff); });
  if (!status) return status.take_error();
  std::uint64_t removed = static_cast<std::uint64_t>((*db)->changes());

  // Counted after the age pass, so the limit applies to what is left. With one undated, one
  // 31-day-old and one fresh tombstone and a max_keep of 1, the age pass removes one, the count is
  // 2, and the undated one goes as excess: the result is 2.
  auto count = count_tombstones(**db);
  if (!count) return count.take_error();
  // A negative maxKeep keeps nothing; comparing first avoids overflowing.
  if (max_keep < *count) {
    // Five tombstones with a max_keep of 2 give an excess of 3; two with a max_keep of -7 give 2.
    std::int64_t excess = max_keep < 0 ? *count : *count - max_keep;
    status = execute(**db, kPruneOldest, "prune excess deleted IDs failed",
                     [&](Statement& prune) { prune.bind(1, excess); });
    if (!status) return status.take_error();
    removed += static_cast<std::uint64_t>((*db)->changes());
  }
  return Json(removed);
}

}  // namespace

// The listed names follow the order of each handler's parameters, with state first. Callers pass
// arguments by these names, so renaming one breaks them.
void register_tombstone_commands(CommandTable& table) {
  table.add("db_delete_single_message", {"state", "id"}, &db_delete_single_message);
  table.add("db_delete_messages_for_peer", {"state", "peerId1", "peerId2"}, &db_delete_messages_for_peer);
  table.add("db_clear_messages", {"state"}, &db_clear_messages);
  table.add("db_clear_deleted_messages", {"state"}, &db_clear_deleted_messages);
  table.add("db_get_deleted_message_ids", {"state"}, &db_get_deleted_message_ids);
  table.add("db_prune_deleted_ids", {"state", "maxKeep"}, &db_prune_deleted_ids);
}

}  // namespace quorvale
