#pragma once

#include <cstdint>
#include <string>

#include "bridge/json_decode.hpp"
#include "db/record_support.hpp"

namespace quorvale {

// A message as the front end hands it over for storage.
struct ChatMessagePayload {
  std::string id;
  std::string sender_peer_id;
  std::string sender_name;
  std::string recipient_peer_id;
  std::string body;
  std::int64_t timestamp = 0;
  bool encrypted = false;
  std::string message_type;
  std::string reply_to;
  std::int64_t expires_at = 0;
};

std::string default_message_type();

// Optional keys may be absent but never null: null would mean the sender
// built the record wrongly, and a silent default could hide that.
template <>
struct JsonDecoder<ChatMessagePayload> {
  static Result<ChatMessagePayload> decode(const Json& value);
};

// Every message listing reads these columns in this order, then adds its
// own filter and ordering.
inline constexpr std::string_view kMessageColumns =
    "SELECT id, sender_peer_id, sender_name, recipient_peer_id, body, timestamp, encrypted, message_type, "
    "reply_to, edited, edited_at, delivered, expires_at FROM messages";

// The messages between ?1 and ?2 in either direction.
inline constexpr std::string_view kConversationFilter =
    "(sender_peer_id = ?1 AND recipient_peer_id = ?2) OR (sender_peer_id = ?2 AND recipient_peer_id = ?1)";

// Steps a statement over kMessageColumns into the JSON text of an array of
// message objects; the first unreadable row fails with
// "row read failed: {error}".
Result<RawJson> collect_rows(Statement& statement);

// Steps a statement over kMessageColumns into the lean form of a listing:
// {"rows": [...], "peers": [...]}, each row an array of the columns in
// kMessageColumns order, the sender and recipient as indexes into "peers"
// (a long history names few peers many times), the flags as booleans.
// Fails as collect_rows does.
Result<RawJson> collect_lean_rows(Statement& statement);

}  // namespace quorvale
