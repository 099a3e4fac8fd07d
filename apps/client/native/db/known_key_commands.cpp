/*
 * Keeps one row per peer in known_keys, holding its X25519 public key, two times and a display
 * name, and offers it to callers as commands. register_known_key_commands ties each command name
 * to a function and its argument names. The writes hand a statement and a binding lambda to
 * execute_command, while the reads turn rows into JSON through known_key_row.
 */
#include "db/known_key_commands.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/command_table.hpp"
#include "db/record_support.hpp"

namespace quorvale {
namespace {

// A known peer keeps its first_seen and display name; only the key and
// last_seen move, even when the key is unchanged.
constexpr std::string_view kUpsertKnownKey =
    "INSERT INTO known_keys (peer_id, x25519_public, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3) "
    "ON CONFLICT(peer_id) DO UPDATE SET x25519_public = ?2, last_seen = ?3";
// known_key_row reads these columns by index, 0 to 4, so both selects must keep this order.
constexpr std::string_view kSelectKnownKey =
    "SELECT peer_id, x25519_public, first_seen, last_seen, display_name FROM known_keys WHERE peer_id = ?1";
// There is no ORDER BY, so SQL itself promises callers no particular order.
constexpr std::string_view kSelectKnownKeys =
    "SELECT peer_id, x25519_public, first_seen, last_seen, display_name FROM known_keys";
constexpr std::string_view kRenameKnownKey = "UPDATE known_keys SET display_name = ?2 WHERE peer_id = ?1";
constexpr std::string_view kClearKnownKeys = "DELETE FROM known_keys";

// A column that cannot be read is not reported here: the error stays in the reader, and the caller
// has to check it before using the row.
Json known_key_row(RowReader& row) {
  return Json{{"peerId", row.text(0)},
              {"x25519Public", row.text(1)},
              {"firstSeen", row.int64(2)},
              {"lastSeen", row.int64(3)},
              {"displayName", row.text(4)}};
}

// An unknown peer answers null, which is a success and so distinct from a failed query.
Result<Json> db_get_known_key(DbState& state, std::string peer_id) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto select = (*db)->prepare(kSelectKnownKey);
  if (!select) return fail("prepare failed: " + select.error().message);
  select->bind(1, as_text(peer_id));
  auto found = select->step();
  if (!found) return fail("query failed: " + found.error().message);
  if (!*found) return Json(nullptr);
  RowReader reader(*select);
  Json row = known_key_row(reader);
  // This check has to follow known_key_row, since the columns are read there.
  if (reader.error()) return fail("row read failed: " + *reader.error());
  return row;
}

Result<Json> db_save_known_key(DbState& state, std::string peer_id, std::string x25519_public) {
  return execute_command(state, kUpsertKnownKey, "upsert known_key failed", [&](Statement& upsert) {
    // One clock reading is bound to ?3, which fills both times of a new row, so they start out
    // equal. On a conflict it reaches last_seen alone.
    upsert.bind(1, as_text(peer_id)).bind(2, as_text(x25519_public)).bind(3, unix_seconds_now());
  });
}

Result<Json> db_get_all_known_keys(DbState& state) { return list_json(state, kSelectKnownKeys, known_key_row); }

// A peer without a row stays without one: names come with keys, not alone.
Result<Json> db_update_known_key_display_name(DbState& state, std::string peer_id, std::string display_name) {
  // An UPDATE that matches no row still succeeds, so the caller is not told that the name was
  // dropped.
  return execute_command(state, kRenameKnownKey, "update known_key display_name failed",
                         [&](Statement& update) { update.bind(1, as_text(peer_id)).bind(2, as_text(display_name)); });
}

Result<Json> db_clear_known_keys(DbState& state) {
  return execute_command(state, kClearKnownKeys, "clear known_keys failed", [](Statement&) {});
}

}  // namespace

// The argument names follow the order of the function's parameters, with "state" for the DbState.
// They are also the JSON keys callers send, so renaming one changes the interface.
void register_known_key_commands(CommandTable& table) {
  table.add("db_get_known_key", {"state", "peerId"}, &db_get_known_key);
  table.add("db_save_known_key", {"state", "peerId", "x25519Public"}, &db_save_known_key);
  table.add("db_get_all_known_keys", {"state"}, &db_get_all_known_keys);
  table.add("db_update_known_key_display_name", {"state", "peerId", "displayName"}, &db_update_known_key_display_name);
  table.add("db_clear_known_keys", {"state"}, &db_clear_known_keys);
}

}  // namespace quorvale
