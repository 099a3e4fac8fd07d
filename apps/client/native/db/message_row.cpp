#include "db/message_row.hpp"

namespace quorvale {
namespace {

// Reads `key` only when present, so an absent key keeps its default while
// an explicit null still fails the decoder.
template <class T>
void optional_field(RecordReader& reader, const Json& object, const char* key, T& out) {
  if (object.contains(key)) reader.field(key, out);
}

ChatMessageRow read_message_row(RowReader& row) {
  // Braced initialisation evaluates left to right, matching the columns.
  return ChatMessageRow{row.text(0),   row.text(1),    row.text(2),  row.text(3), row.text(4),
                        row.int64(5),  row.boolean(6), row.text(7),  row.text(8), row.boolean(9),
                        row.int64(10), row.int32(11),  row.int64(12)};
}

}  // namespace

std::string default_message_type() { return "text"; }

Result<ChatMessagePayload> JsonDecoder<ChatMessagePayload>::decode(const Json& value) {
  ChatMessagePayload message;
  message.message_type = default_message_type();
  RecordReader reader(value);
  reader.field("id", message.id)
      .field("senderPeerId", message.sender_peer_id)
      .field("senderName", message.sender_name)
      .field("recipientPeerId", message.recipient_peer_id)
      .field("body", message.body)
      .field("timestamp", message.timestamp);
  if (value.is_object()) {
    optional_field(reader, value, "encrypted", message.encrypted);
    optional_field(reader, value, "messageType", message.message_type);
    optional_field(reader, value, "replyTo", message.reply_to);
    optional_field(reader, value, "expiresAt", message.expires_at);
  }
  return reader.finish(std::move(message));
}

// Filled in place, in declared order: a full listing builds tens of
// thousands of these, and the keys are distinct, so they are appended
// without a search.
Json to_json(ChatMessageRow&& row) {
  Json json(Json::value_t::object);
  auto& fields = *json.get_ptr<Json::object_t*>();
  fields.reserve(13);
  fields.emplace_back("id", std::move(row.id));
  fields.emplace_back("senderPeerId", std::move(row.sender_peer_id));
  fields.emplace_back("senderName", std::move(row.sender_name));
  fields.emplace_back("recipientPeerId", std::move(row.recipient_peer_id));
  fields.emplace_back("body", std::move(row.body));
  fields.emplace_back("timestamp", row.timestamp);
  fields.emplace_back("encrypted", row.encrypted);
  fields.emplace_back("messageType", std::move(row.message_type));
  fields.emplace_back("replyTo", std::move(row.reply_to));
  fields.emplace_back("edited", row.edited);
  fields.emplace_back("editedAt", row.edited_at);
  fields.emplace_back("deliveryStatus", row.delivery_status);
  fields.emplace_back("expiresAt", row.expires_at);
  return json;
}

Result<Json> collect_rows(Statement& statement) {
  return collect_json(statement, [](RowReader& row) { return to_json(read_message_row(row)); });
}

}  // namespace quorvale
