#include "db/message_row.hpp"

namespace quorvale {
namespace {

// Reads `key` only when present, so an absent key keeps its default while
// an explicit null still fails the decoder.
template <class T>
void optional_field(RecordReader& reader, const Json& object, const char* key, T& out) {
  if (object.contains(key)) reader.field(key, out);
}

// Each column in the order of kMessageColumns, under the key the front end
// reads, straight from the row into the text.
void write_message_row(RowReader& row, JsonWriter& out) {
  out.begin_object();
  out.key("id").string(row.text_view(0));
  out.key("senderPeerId").string(row.text_view(1));
  out.key("senderName").string(row.text_view(2));
  out.key("recipientPeerId").string(row.text_view(3));
  out.key("body").string(row.text_view(4));
  out.key("timestamp").number(row.int64(5));
  out.key("encrypted").boolean(row.boolean(6));
  out.key("messageType").string(row.text_view(7));
  out.key("replyTo").string(row.text_view(8));
  out.key("edited").boolean(row.boolean(9));
  out.key("editedAt").number(row.int64(10));
  out.key("deliveryStatus").number(row.int32(11));
  out.key("expiresAt").number(row.int64(12));
  out.end_object();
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

Result<RawJson> collect_rows(Statement& statement) { return write_json_rows(statement, write_message_row); }

}  // namespace quorvale
