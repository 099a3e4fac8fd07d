/*
 * Converts messages between database rows and JSON, in both directions. The decoder builds a
 * payload from the front end's JSON, with six required keys and four optional ones. The two
 * collect functions step a prepared statement and write JSON text directly, either as full objects
 * or in the lean form. Both row writers read columns by position, so the statement must select
 * kMessageColumns unchanged, and a change to that list has to be made in both writers too.
 */
#include "db/message_row.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Numbers every distinct peer id in the order it first appears.
class PeerNumbers {
 public:
  std::int64_t number_of(std::string_view peer_id) {
    // The size is taken before the push, so a new id gets the next free index and a known id keeps
    // its old one: ids a, b, a give 0, 1, 0. The map holds its own copy of the text, so the number
    // outlives the row it was read from.
    auto [at, added] = numbers_.try_emplace(std::string(peer_id), static_cast<std::int64_t>(order_.size()));
    if (added) order_.push_back(&at->first);
    return at->second;
  }
  void write(JsonWriter& out) const {
    out.begin_array();
    for (const std::string* peer_id : order_) out.string(*peer_id);
    out.end_array();
  }

 private:
  // Node-based, so the keys the order points at never move.
  std::unordered_map<std::string, std::int64_t> numbers_;
  // Entry i points at the id numbered i, so write() puts each id at the index the rows use for it.
  std::vector<const std::string*> order_;
};

void write_lean_row(RowReader& row, PeerNumbers& peers, JsonWriter& out) {
  out.begin_array();
  out.string(row.text_view(0));
  out.number(peers.number_of(row.text_view(1)));
  out.string(row.text_view(2));
  out.number(peers.number_of(row.text_view(3)));
  out.string(row.text_view(4));
  out.number(row.int64(5));
  out.boolean(row.boolean(6));
  out.string(row.text_view(7));
  out.string(row.text_view(8));
  out.boolean(row.boolean(9));
  out.number(row.int64(10));
  out.number(row.int32(11));
  out.number(row.int64(12));
  out.end_array();
}

}  // namespace

std::string default_message_type() { return "text"; }

Result<ChatMessagePayload> JsonDecoder<ChatMessagePayload>::decode(const Json& value) {
  ChatMessagePayload message;
  // Set before any field is read, because the struct's own default is an empty string and an
  // absent "messageType" leaves the value untouched.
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

Result<RawJson> collect_lean_rows(Statement& statement) {
  // Lives for one listing, so a peer's number means nothing outside the answer it came in.
  PeerNumbers peers;
  JsonWriter out;
  out.begin_object().key("rows").begin_array();
  auto status = step_rows(statement, [&](RowReader& row) {
    write_lean_row(row, peers, out);
    return Status();
  });
  // The half-written text is dropped, so a failed read never yields a shortened list.
  if (!status) return status.take_error();
  // The peers can only follow the rows, since the last row may still add one.
  out.end_array().key("peers");
  peers.write(out);
  out.end_object();
  return std::move(out).finish();
}

}  // namespace quorvale
