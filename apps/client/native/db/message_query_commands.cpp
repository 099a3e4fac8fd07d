#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "db/message_row.hpp"
#include "db/record_command_groups.hpp"

namespace quorvale {
namespace {

const std::string kAllMessages = std::string(kMessageColumns) + " ORDER BY id";
// Newest first, from the newest message or from below a given id.
const std::string kNewestPage = std::string(kMessageColumns) + " ORDER BY id DESC LIMIT ?1";
const std::string kPageBefore = std::string(kMessageColumns) + " WHERE id < ?2 ORDER BY id DESC LIMIT ?1";
const std::string kMessagesSince = std::string(kMessageColumns) + " WHERE id > ?1 ORDER BY id";
// The ids travel as one JSON array so that any count uses one statement.
const std::string kMessagesByIds =
    std::string(kMessageColumns) + " WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id";
const std::string kConversation =
    std::string(kMessageColumns) + " WHERE " + std::string(kConversationFilter) + " ORDER BY id";
const std::string kConversationIds =
    "SELECT id FROM messages WHERE " + std::string(kConversationFilter) + " ORDER BY id";
constexpr std::string_view kPeerIdsWithMessages =
    "SELECT DISTINCT sender_peer_id FROM messages WHERE sender_peer_id != '' "
    "UNION SELECT DISTINCT recipient_peer_id FROM messages "
    "WHERE recipient_peer_id != '' AND recipient_peer_id NOT LIKE 'group-%'";

// Placeholders of the known-id list start after the two peer ids.
constexpr int kFirstKnownIdParameter = 3;

template <class Bind>
Result<RawJson> list_messages(DbState& state, std::string_view sql, Bind&& bind) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(sql);
  if (!query) return fail("prepare failed: " + query.error().message);
  bind(*query);
  return collect_rows(*query);
}

Result<RawJson> db_get_all_messages(DbState& state) {
  return list_messages(state, kAllMessages, [](Statement&) {});
}

// Loading pages through the whole history; a page stays a bounded answer.
constexpr std::int64_t kMaxPageRows = 10'000;

// The `limit` newest messages older than `beforeId` (all when it is empty), newest first, in the lean form.
Result<RawJson> db_get_messages_page(DbState& state, std::string before_id, std::int64_t limit) {
  if (limit < 1 || limit > kMaxPageRows) {
    return fail("invalid page size: " + std::to_string(limit) + " (1 to " + std::to_string(kMaxPageRows) + ")");
  }
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(before_id.empty() ? kNewestPage : kPageBefore);
  if (!query) return fail("prepare failed: " + query.error().message);
  query->bind(1, limit);
  if (!before_id.empty()) query->bind(2, as_text(before_id));
  return collect_lean_rows(*query);
}

Result<RawJson> db_get_messages_since(DbState& state, std::string last_id) {
  return list_messages(state, kMessagesSince, [&](Statement& query) { query.bind(1, as_text(last_id)); });
}

// A replicated page touches at most this many rows.
constexpr size_t kMaxIdsPerLookup = 10'000;

Result<RawJson> db_get_messages_by_ids(DbState& state, std::vector<std::string> ids) {
  if (ids.size() > kMaxIdsPerLookup) return fail("too many ids: at most " + std::to_string(kMaxIdsPerLookup));
  std::string list = Json(ids).dump(-1, ' ', false, Json::error_handler_t::replace);
  return list_messages(state, kMessagesByIds, [&](Statement& query) { query.bind(1, as_text(list)); });
}

Result<RawJson> db_get_messages(DbState& state, std::string peer_id1, std::string peer_id2) {
  return list_messages(state, kConversation,
                       [&](Statement& query) { query.bind(1, as_text(peer_id1)).bind(2, as_text(peer_id2)); });
}

Result<Json> read_ids(Statement& query) {
  return collect_json(query, [](RowReader& row) { return Json(row.text(0)); });
}

Result<Json> db_get_message_ids(DbState& state, std::string peer_id1, std::string peer_id2) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(kConversationIds);
  if (!query) return fail("prepare failed: " + query.error().message);
  query->bind(1, as_text(peer_id1)).bind(2, as_text(peer_id2));
  return read_ids(*query);
}

// Every distinct list length would otherwise stay in the connection's
// statement cache for good; rounding the length up to a power of two keeps
// the cache to a few statements. Padding repeats the last id, which leaves
// the NOT IN set unchanged. Never rounds past the host-parameter limit, so
// a list that fits is never rejected.
size_t padded_placeholder_count(size_t ids, const Database& db) {
  size_t limit = static_cast<size_t>(db.parameter_limit());
  size_t room = limit > kFirstKnownIdParameter ? limit - (kFirstKnownIdParameter - 1) : 0;
  size_t padded = std::bit_ceil(ids);
  return ids <= room ? std::min(padded, room) : ids;
}

std::string missing_messages_sql(size_t placeholders) {
  std::string sql = std::string(kMessageColumns) + " WHERE (" + std::string(kConversationFilter) + ") AND id NOT IN (";
  // A bare "?" takes the next number after ?2, the same as writing "?3",
  // "?4"…, and SQLite resolves it without searching the names seen so far.
  for (size_t i = 0; i < placeholders; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ") ORDER BY id";
}

Result<RawJson> db_get_missing_messages(DbState& state, std::string peer_id1, std::string peer_id2,
                                        std::vector<std::string> known_ids) {
  if (known_ids.empty()) return db_get_messages(state, std::move(peer_id1), std::move(peer_id2));
  auto db = lock_records(state);
  if (!db) return db.take_error();
  size_t placeholders = padded_placeholder_count(known_ids.size(), **db);
  auto query = (*db)->prepare(missing_messages_sql(placeholders));
  if (!query) return fail("prepare failed: " + query.error().message);
  query->bind(1, as_text(peer_id1)).bind(2, as_text(peer_id2));
  for (size_t i = 0; i < placeholders; ++i) {
    const auto& id = known_ids[std::min(i, known_ids.size() - 1)];
    query->bind(static_cast<int>(kFirstKnownIdParameter + i), as_text(id));
  }
  return collect_rows(*query);
}

Result<Json> db_get_peer_ids_with_messages(DbState& state) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(kPeerIdsWithMessages);
  if (!query) return fail("prepare failed: " + query.error().message);
  return read_ids(*query);
}

}  // namespace

void register_message_query_commands(CommandTable& table) {
  table.add("db_get_all_messages", {"state"}, &db_get_all_messages);
  table.add("db_get_messages_page", {"state", "beforeId", "limit"}, &db_get_messages_page);
  table.add("db_get_messages_since", {"state", "lastId"}, &db_get_messages_since);
  table.add("db_get_messages", {"state", "peerId1", "peerId2"}, &db_get_messages);
  table.add("db_get_messages_by_ids", {"state", "ids"}, &db_get_messages_by_ids);
  table.add("db_get_message_ids", {"state", "peerId1", "peerId2"}, &db_get_message_ids);
  table.add("db_get_missing_messages", {"state", "peerId1", "peerId2", "knownIds"}, &db_get_missing_messages);
  table.add("db_get_peer_ids_with_messages", {"state"}, &db_get_peer_ids_with_messages);
}

}  // namespace quorvale
