/*
 * Keeps groups, their members and their keys in three tables that share the group id. Commands of
 * several statements take the database lock once and hold it to the end, so other commands on this
 * connection cannot run in between; single-statement ones go through shared helpers. Listing reads
 * the groups first and then fills in the members of each with a query of its own. Creating a group
 * again adds members without changing the group itself.
 */
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "db/record_command_groups.hpp"
#include "db/record_support.hpp"

namespace quorvale {
namespace {

// OR IGNORE makes a repeated create keep the stored row, so the new name, time and creator are
// dropped without an error.
constexpr std::string_view kInsertGroup =
    "INSERT OR IGNORE INTO groups (id, name, created_at, creator_peer_id) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertMember = "INSERT OR IGNORE INTO group_members (group_id, peer_id) VALUES (?1, ?2)";
// Groups made within the same second keep the order they were stored in.
constexpr std::string_view kGroups =
    "SELECT id, name, created_at, creator_peer_id FROM groups ORDER BY created_at, rowid";
// No order is asked for, so callers should not rely on the order of members.
constexpr std::string_view kMembers = "SELECT peer_id FROM group_members WHERE group_id = ?1";
constexpr std::string_view kDeleteMembers = "DELETE FROM group_members WHERE group_id = ?1";
constexpr std::string_view kDeleteGroup = "DELETE FROM groups WHERE id = ?1";
constexpr std::string_view kDeleteKey = "DELETE FROM group_keys WHERE group_id = ?1";
constexpr std::string_view kRemoveMember = "DELETE FROM group_members WHERE group_id = ?1 AND peer_id = ?2";
// Replacing the row leaves one current key per group; the earlier key is not kept.
constexpr std::string_view kSaveKey = "INSERT OR REPLACE INTO group_keys (group_id, symmetric_key) VALUES (?1, ?2)";
constexpr std::string_view kKeys = "SELECT group_id, symmetric_key FROM group_keys";

// An existing group keeps its name, time and creator; members only ever
// accumulate here (removal is its own command).
Result<Json> db_create_group(DbState& state, std::string id, std::string name, std::vector<std::string> members,
                             std::optional<std::string> creator_peer_id) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  std::int64_t now = unix_seconds_now();
  // A missing creator is stored as an empty string, and db_get_groups returns it that way, not as
  // null.
  std::string creator = creator_peer_id.value_or("");
  auto status = execute(**db, kInsertGroup, "create group failed", [&](Statement& insert) {
    insert.bind(1, as_text(id)).bind(2, as_text(name)).bind(3, now).bind(4, as_text(creator));
  });
  if (!status) return status.take_error();
  // Runs for existing groups too: a group with members a and b, created again with b and c, ends
  // up with a, b and c. An empty list stores just the group.
  for (const auto& member : members) {
    status = execute(**db, kInsertMember, "add group member failed",
                     [&](Statement& insert) { insert.bind(1, as_text(id)).bind(2, as_text(member)); });
    if (!status) return status.take_error();
  }
  return Json(nullptr);
}

// Takes the database rather than the state because db_get_groups already holds the lock when it
// calls this.
Result<Json> group_members(Database& db, const std::string& group_id) {
  // Each call borrows the same cached statement. The borrow ends on return, so the next group can
  // take it again.
  auto query = db.prepare(kMembers);
  if (!query) return fail("prepare members failed: " + query.error().message);
  query->bind(1, as_text(group_id));
  auto members = collect_json(*query, [](RowReader& row) { return Json(row.text(0)); });
  if (!members) return fail("collect members failed: " + members.error().message);
  return members;
}

Result<Json> db_get_groups(DbState& state) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  Json groups;
  {
    // The inner block ends the borrow of the group query before the member queries start; the rows
    // have been moved into `groups` by then.
    auto query = (*db)->prepare(kGroups);
    if (!query) return fail("prepare failed: " + query.error().message);
    // Members are filled in below, in their place among the fields.
    auto rows = collect_json(*query, [](RowReader& row) {
      return Json{{"id", row.text(0)},
                  {"name", row.text(1)},
                  {"createdAt", row.int64(2)},
                  {"members", Json::array()},
                  {"creatorPeerId", row.text(3)}};
    });
    if (!rows) return rows.take_error();
    groups = std::move(rows).value();
  }
  // One member query per group, so three groups take four queries in all. An error in one of them
  // fails the whole list instead of returning a group with its members missing.
  for (auto& group : groups) {
    auto members = group_members(**db, group["id"].get<std::string>());
    if (!members) return members.take_error();
    group["members"] = std::move(members).value();
  }
  return groups;
}

// Members, then the group, then its key; messages of the group stay.
Result<Json> db_delete_group(DbState& state, std::string id) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  // One binder serves the three deletes, since each has the group id as its only parameter.
  auto by_id = [&](Statement& del) { del.bind(1, as_text(id)); };
  auto status = execute(**db, kDeleteMembers, "delete group members failed", by_id);
  // Each step runs only if the one before it succeeded, so the error returned is that of the first
  // failure. If deleting the group fails, its key is not touched.
  if (status) status = execute(**db, kDeleteGroup, "delete group failed", by_id);
  if (status) status = execute(**db, kDeleteKey, "delete group key failed", by_id);
  if (!status) return status.take_error();
  return Json(nullptr);
}

Result<Json> db_remove_group_member(DbState& state, std::string group_id, std::string peer_id) {
  // Only the membership row goes. A group that loses its last member stays and is listed with an
  // empty member array.
  return execute_command(state, kRemoveMember, "remove group member failed",
                         [&](Statement& del) { del.bind(1, as_text(group_id)).bind(2, as_text(peer_id)); });
}

// The key arrives as the caller's at-rest envelope and is stored as given;
// a rotation replaces it.
Result<Json> db_save_group_key(DbState& state, std::string group_id, std::string symmetric_key) {
  // Nothing here looks for the group itself, so the command does not check that one with this id
  // is stored.
  return execute_command(state, kSaveKey, "save group key failed",
                         [&](Statement& save) { save.bind(1, as_text(group_id)).bind(2, as_text(symmetric_key)); });
}

Result<Json> db_get_all_group_keys(DbState& state) {
  // Returns keys straight from their own table, without joining the groups and in no fixed order.
  return list_json(state, kKeys, [](RowReader& row) {
    return Json{{"groupId", row.text(0)}, {"symmetricKey", row.text(1)}};
  });
}

}  // namespace

void register_group_commands(CommandTable& table) {
  // The names follow the order of the function's parameters. Since id and name are both strings,
  // swapping them here would still compile but store each in the other's column.
  table.add("db_create_group", {"state", "id", "name", "members", "creatorPeerId"}, &db_create_group);
  table.add("db_get_groups", {"state"}, &db_get_groups);
  table.add("db_delete_group", {"state", "id"}, &db_delete_group);
  table.add("db_remove_group_member", {"state", "groupId", "peerId"}, &db_remove_group_member);
  table.add("db_save_group_key", {"state", "groupId", "symmetricKey"}, &db_save_group_key);
  table.add("db_get_all_group_keys", {"state"}, &db_get_all_group_keys);
}

}  // namespace quorvale
