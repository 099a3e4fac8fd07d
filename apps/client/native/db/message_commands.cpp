#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "db/message_row.hpp"
#include "db/record_command_groups.hpp"

namespace quorvale {
namespace {

constexpr std::string_view kInsertMessage =
    "INSERT OR IGNORE INTO messages (id, sender_peer_id, sender_name, recipient_peer_id, body, timestamp, "
    "encrypted, message_type, reply_to, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr std::string_view kEditMessage =
    "UPDATE messages SET body = ?2, encrypted = ?3, edited = 1, edited_at = ?4 WHERE id = ?1";
// A text queued before the peer's key was known is replaced by its ciphertext when it goes out;
// that is no edit, and a body that is ciphertext already is never replaced.
constexpr std::string_view kSealMessage =
    "UPDATE messages SET body = ?2, encrypted = 1 WHERE id = ?1 AND encrypted = 0";
// MAX keeps the level from ever going down: a late "sent" must not undo "read".
constexpr std::string_view kRaiseDelivery = "UPDATE messages SET delivered = MAX(delivered, ?2) WHERE id = ?1";
constexpr std::int32_t kStatusSent = 1;

// A catch-up page at most: the front end never writes more at once, and one
// batch holds the database lock only briefly.
constexpr std::size_t kMaxMessagesPerBatch = 2000;

Status insert_message(Statement& insert, const ChatMessagePayload& message) {
  insert.bind(1, as_text(message.id))
      .bind(2, as_text(message.sender_peer_id))
      .bind(3, as_text(message.sender_name))
      .bind(4, as_text(message.recipient_peer_id))
      .bind(5, as_text(message.body))
      .bind(6, message.timestamp)
      .bind(7, std::int64_t{message.encrypted ? 1 : 0})
      .bind(8, as_text(message.message_type))
      .bind(9, as_text(message.reply_to))
      .bind(10, message.expires_at);
  auto status = insert.run();
  insert.reset();
  return status;
}

// True when a new row was stored; an existing id is never overwritten.
Result<Json> db_add_message(DbState& state, ChatMessagePayload message) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto insert = (*db)->prepare(kInsertMessage);
  if (!insert) return fail("insert failed: " + insert.error().message);
  if (auto status = insert_message(*insert, message); !status) return fail("insert failed: " + status.error().message);
  return Json((*db)->changes() > 0);
}

// The inserts of a batch, each answering as db_add_message would.
Result<Json> insert_all(Database& db, Statement& insert, const std::vector<ChatMessagePayload>& messages) {
  Json stored = Json::array();
  for (const auto& message : messages) {
    if (auto status = insert_message(insert, message); !status) return fail("insert failed: " + status.error().message);
    stored.push_back(db.changes() > 0);
  }
  return stored;
}

// Stores every message as db_add_message does, in one transaction instead of
// one commit each (a catch-up of thousands would otherwise wait for as many
// disk flushes). A failing insert rolls the whole batch back.
Result<Json> db_add_messages(DbState& state, std::vector<ChatMessagePayload> messages) {
  if (messages.size() > kMaxMessagesPerBatch) {
    return fail("too many messages: " + std::to_string(messages.size()) + " (max " +
                std::to_string(kMaxMessagesPerBatch) + ")");
  }
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto insert = (*db)->prepare(kInsertMessage);
  if (!insert) return fail("insert failed: " + insert.error().message);
  if (auto begun = (*db)->exec("BEGIN"); !begun) return fail("insert failed: " + begun.error().message);
  auto stored = insert_all(**db, *insert, messages);
  if (!stored) {
    (void)(*db)->exec("ROLLBACK");
    return stored;
  }
  if (auto committed = (*db)->exec("COMMIT"); !committed) {
    (void)(*db)->exec("ROLLBACK");
    return fail("insert failed: " + committed.error().message);
  }
  return stored;
}

Result<Json> db_edit_message(DbState& state, std::string id, std::string new_body, bool encrypted,
                             std::int64_t edited_at) {
  return execute_command(state, kEditMessage, "edit message failed", [&](Statement& edit) {
    edit.bind(1, as_text(id)).bind(2, as_text(new_body)).bind(3, std::int64_t{encrypted ? 1 : 0}).bind(4, edited_at);
  });
}

Result<Json> db_seal_message(DbState& state, std::string id, std::string body) {
  return execute_command(state, kSealMessage, "seal message failed",
                         [&](Statement& seal) { seal.bind(1, as_text(id)).bind(2, as_text(body)); });
}

Result<Json> db_mark_delivered(DbState& state, std::string id, std::optional<std::int32_t> status) {
  return execute_command(state, kRaiseDelivery, "mark delivered failed", [&](Statement& mark) {
    mark.bind(1, as_text(id)).bind(2, std::int64_t{status.value_or(kStatusSent)});
  });
}

// Each id commits by itself; the first failure stops the loop and the ids
// before it stay updated.
Result<Json> db_mark_delivered_batch(DbState& state, std::vector<std::string> ids, std::int32_t status) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  if (ids.empty()) return Json(nullptr);
  auto mark = (*db)->prepare(kRaiseDelivery);
  if (!mark) return fail("prepare failed: " + mark.error().message);
  for (const auto& id : ids) {
    mark->bind(1, as_text(id)).bind(2, std::int64_t{status});
    auto done = mark->run();
    mark->reset();
    if (!done) return fail("mark delivered batch failed: " + done.error().message);
  }
  return Json(nullptr);
}

}  // namespace

void register_message_write_commands(CommandTable& table) {
  table.add("db_add_message", {"state", "message"}, &db_add_message);
  table.add("db_add_messages", {"state", "messages"}, &db_add_messages);
  table.add("db_edit_message", {"state", "id", "newBody", "encrypted", "editedAt"}, &db_edit_message);
  table.add("db_seal_message", {"state", "id", "body"}, &db_seal_message);
  table.add("db_mark_delivered", {"state", "id", "status"}, &db_mark_delivered);
  table.add("db_mark_delivered_batch", {"state", "ids", "status"}, &db_mark_delivered_batch);
}

}  // namespace quorvale
