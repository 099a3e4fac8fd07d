#include <cstdint>
#include <optional>
#include <string>

#include "bridge/command_table.hpp"
#include "db/record_command_groups.hpp"
#include "db/record_support.hpp"

namespace quorvale {

// The plaintext of one message as the front end feeds it to the index.
struct IndexMessagePayload {
  std::string message_id;
  std::string plaintext_body;
  std::string sender_name;
  std::int64_t timestamp = 0;
};

template <>
struct JsonDecoder<IndexMessagePayload> {
  static Result<IndexMessagePayload> decode(const Json& value) {
    IndexMessagePayload message;
    return RecordReader(value)
        .field("messageId", message.message_id)
        .field("plaintextBody", message.plaintext_body)
        .field("senderName", message.sender_name)
        .field("timestamp", message.timestamp)
        .finish(std::move(message));
  }
};

namespace {

// Finds the entry through the content rows' message-id index (see search_lookup.hpp).
constexpr std::string_view kUnindex =
    "DELETE FROM message_fts WHERE rowid IN (SELECT id FROM message_fts_content WHERE c0 = ?1)";
constexpr std::string_view kIndex =
    "INSERT INTO message_fts (message_id, plaintext_body, sender_name, timestamp) VALUES (?1, ?2, ?3, ?4)";
// Snippets come from the body column only: up to 32 tokens around the best
// match, marks around matched tokens, "..." where the text was cut.
constexpr std::string_view kSearch =
    "SELECT message_id, snippet(message_fts, 1, '<mark>', '</mark>', '...', 32), sender_name, timestamp "
    "FROM message_fts WHERE message_fts MATCH ?1 ORDER BY rank LIMIT ?2";
// SQLite reads a negative LIMIT as "no cap".
constexpr std::int64_t kNoLimit = -1;

// Replaces the one index entry of a message.
Result<Json> db_index_message(DbState& state, IndexMessagePayload message) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto status = execute(**db, kUnindex, "fts delete failed",
                        [&](Statement& unindex) { unindex.bind(1, as_text(message.message_id)); });
  if (!status) return status.take_error();
  status = execute(**db, kIndex, "fts index failed", [&](Statement& index) {
    index.bind(1, as_text(message.message_id))
        .bind(2, as_text(message.plaintext_body))
        .bind(3, as_text(message.sender_name))
        .bind(4, message.timestamp);
  });
  if (!status) return status.take_error();
  return Json(nullptr);
}

// The query is an FTS5 expression passed as a bound value: a malformed one
// fails at the first step ("row read failed"), never changes the statement.
Result<Json> db_search_messages(DbState& state, std::string query, std::optional<std::int64_t> limit) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto search = (*db)->prepare(kSearch);
  if (!search) return fail("prepare search failed: " + search.error().message);
  search->bind(1, as_text(query)).bind(2, limit.value_or(kNoLimit));
  return collect_json(*search, [](RowReader& row) {
    // The timestamp column is UNINDEXED but still typed by what was stored.
    return Json{
        {"messageId", row.text(0)}, {"snippet", row.text(1)}, {"senderName", row.text(2)}, {"timestamp", row.int64(3)}};
  });
}

}  // namespace

void register_search_commands(CommandTable& table) {
  table.add("db_index_message", {"state", "message"}, &db_index_message);
  table.add("db_search_messages", {"state", "query", "limit"}, &db_search_messages);
}

}  // namespace quorvale
