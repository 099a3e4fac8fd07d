#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The front end writes the plaintexts of one decrypted batch at once; a
// bound keeps one call from holding the database lock for long.
constexpr std::size_t kMaxIndexedPerBatch = 500;

// Replaces the one index entry of a message.
Status index_one(Database& db, const IndexMessagePayload& message) {
  auto status = execute(db, kUnindex, "fts delete failed",
                        [&](Statement& unindex) { unindex.bind(1, as_text(message.message_id)); });
  if (!status) return status;
  return execute(db, kIndex, "fts index failed", [&](Statement& index) {
    index.bind(1, as_text(message.message_id))
        .bind(2, as_text(message.plaintext_body))
        .bind(3, as_text(message.sender_name))
        .bind(4, message.timestamp);
  });
}

Result<Json> db_index_message(DbState& state, IndexMessagePayload message) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  if (auto status = index_one(**db, message); !status) return status.take_error();
  return Json(nullptr);
}

// Replaces the entries of many messages as db_index_message does, in one
// transaction instead of one commit each; a failing entry rolls the whole
// batch back.
Result<Json> db_index_messages(DbState& state, std::vector<IndexMessagePayload> messages) {
  if (messages.size() > kMaxIndexedPerBatch) {
    return fail("too many messages: " + std::to_string(messages.size()) + " (max " +
                std::to_string(kMaxIndexedPerBatch) + ")");
  }
  auto db = lock_records(state);
  if (!db) return db.take_error();
  if (messages.empty()) return Json(nullptr);
  if (auto begun = (*db)->exec("BEGIN"); !begun) return fail("fts index failed: " + begun.error().message);
  for (const auto& message : messages) {
    if (auto status = index_one(**db, message); !status) {
      (void)(*db)->exec("ROLLBACK");
      return status.take_error();
    }
  }
  if (auto committed = (*db)->exec("COMMIT"); !committed) {
    (void)(*db)->exec("ROLLBACK");
    return fail("fts index failed: " + committed.error().message);
  }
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
  table.add("db_index_messages", {"state", "messages"}, &db_index_messages);
  table.add("db_search_messages", {"state", "query", "limit"}, &db_search_messages);
}

}  // namespace quorvale
