/*
 * Writes and reads the JSON texts that nodes exchange through Redis: node records, peer records,
 * presence events and relayed signals. Each writer has a reader that checks sizes, types and ids
 * again and returns nullopt on the first mismatch, so callers get a complete value or nothing.
 * Peer records and presence events share the same field helpers, which keeps their formats alike.
 * The functions hold no state.
 */
#include "federation_messages.hpp"

#include <sodium.h>

#include <algorithm>

namespace quorvale::signal {
namespace {

using nlohmann::json;

constexpr std::size_t kNodeIdLength = 32;
constexpr std::size_t kMaxRecordBytes = 4096;
constexpr std::size_t kMaxUrlLength = 256;
constexpr std::size_t kMaxVersionLength = 32;

// The size is tested before parsing, so an oversized text costs no parsing work. Broken JSON and
// values other than objects both give nullopt, never an exception.
std::optional<json> parse_object(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes) return std::nullopt;
  auto value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Null stands for missing, not a string or too long alike. The pointer leads into object, which
// has to outlive it; the limit is in bytes, not characters.
const std::string* string_field(const json& object, const char* key, std::size_t max_bytes) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().size() > max_bytes) return nullptr;
  return &it->get_ref<const std::string&>();
}

// A missing or null geo is no position; anything else must be a valid one.
bool read_optional_geo(const json& object, std::optional<GeoPoint>& geo) {
  auto it = object.find("geo");
  if (it == object.end() || it->is_null()) return true;
  geo = read_geo(*it);
  return geo.has_value();
}

// The peer id comes in separately because a peer record does not hold it: there it is the field
// name in the hash, while an event carries it as "peerId".
std::optional<MapPeer> read_peer_fields(const std::string& peer_id, const json& object) {
  auto name = object.find("displayName");
  if (!is_peer_id(peer_id) || name == object.end() || !is_display_name(*name)) return std::nullopt;
  MapPeer peer{peer_id, name->get<std::string>(), std::nullopt};
  if (!read_optional_geo(object, peer.geo)) return std::nullopt;
  return peer;
}

json peer_fields(const MapPeer& peer) { return {{"displayName", peer.display_name}, {"geo", geo_json(peer.geo)}}; }

}  // namespace

// 16 random bytes become 32 hex digits; the buffer has one more place for the zero that
// sodium_bin2hex writes at the end.
std::string make_node_id() {
  unsigned char bytes[kNodeIdLength / 2];
  randombytes_buf(bytes, sizeof bytes);
  char hex[kNodeIdLength + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Uppercase hex is refused, matching what make_node_id writes, so one id has only one spelling in
// key and channel names.
bool is_node_id(std::string_view text) {
  return text.size() == kNodeIdLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string node_record_text(const ServerInfo& info, std::uint64_t seq) {
  return json{{"url", info.url}, {"geo", geo_json(info.geo)}, {"version", info.version}, {"seq", seq}}.dump();
}

std::optional<NodeRecord> read_node_record(std::string_view text) {
  auto object = parse_object(text, kMaxRecordBytes);
  if (!object) return std::nullopt;
  const auto* url = string_field(*object, "url", kMaxUrlLength);
  const auto* version = string_field(*object, "version", kMaxVersionLength);
  auto seq = object->find("seq");
  // A negative or fractional seq is refused here, so the conversion to uint64_t below cannot
  // change its value.
  if (url == nullptr || version == nullptr || seq == object->end() || !seq->is_number_unsigned()) return std::nullopt;
  if (!url->starts_with("ws://") && !url->starts_with("wss://")) return std::nullopt;
  NodeRecord record{{*url, 0, std::nullopt, *version}, seq->get<std::uint64_t>()};
  if (!read_optional_geo(*object, record.info.geo)) return std::nullopt;
  return record;
}

std::string peer_record_text(const MapPeer& peer) { return peer_fields(peer).dump(); }

std::optional<MapPeer> read_peer_record(std::string_view peer_id, std::string_view text) {
  auto object = parse_object(text, kMaxRecordBytes);
  if (!object) return std::nullopt;
  return read_peer_fields(std::string(peer_id), *object);
}

// Built from the same fields as the stored peer record, with the node and peer ids added, so a
// receiver can list the peer without asking Redis.
std::string presence_event_text(const std::string& node_id, const MapPeer& peer) {
  auto event = peer_fields(peer);
  event["node"] = node_id;
  event["peerId"] = peer.peer_id;
  return event.dump();
}

// Carries no name or position: the "gone" key alone tells read_presence_event that this is a
// departure.
std::string absence_event_text(const std::string& node_id, const std::string& peer_id) {
  return json{{"node", node_id}, {"peerId", peer_id}, {"gone", true}}.dump();
}

std::optional<PresenceEvent> read_presence_event(std::string_view text) {
  auto object = parse_object(text, kMaxRecordBytes);
  if (!object) return std::nullopt;
  const auto* node = string_field(*object, "node", kNodeIdLength);
  const auto* peer_id = string_field(*object, "peerId", 64);
  if (node == nullptr || !is_node_id(*node) || peer_id == nullptr || !is_peer_id(*peer_id)) return std::nullopt;
  // Has to come before read_peer_fields, which would refuse a departure for its missing
  // displayName. The peer returned holds only its id.
  if (object->contains("gone")) return PresenceEvent{*node, false, MapPeer{*peer_id, "", std::nullopt}};
  auto peer = read_peer_fields(*peer_id, *object);
  if (!peer) return std::nullopt;
  return PresenceEvent{*node, true, std::move(*peer)};
}

std::string relayed_signal_text(const std::string& from_peer_id, const std::string& target,
                                const nlohmann::json& payload) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where dump() would by default throw
  // on a payload a client sent. The -1 keeps the text on one line.
  return json{{"type", "signal"}, {"fromPeerId", from_peer_id}, {"targetPeerId", target}, {"payload", payload}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

std::optional<RelayedSignal> read_relayed_signal(std::string_view text) {
  // The part a client wrote is checked by the client parser, as on its first hop.
  auto parsed = parse_client_message(text);
  if (!parsed || !std::holds_alternative<SignalMessage>(*parsed)) return std::nullopt;
  // Parsed a second time to reach fromPeerId, which is taken from the raw object and not from the
  // SignalMessage. string_field gives null if this is not an object.
  auto object = json::parse(text, nullptr, false);
  const auto* from = string_field(object, "fromPeerId", 64);
  if (from == nullptr || !is_peer_id(*from)) return std::nullopt;
  auto& signal = std::get<SignalMessage>(*parsed);
  return RelayedSignal{*from, std::move(signal.target_peer_id), std::move(signal.payload)};
}

}  // namespace quorvale::signal
