/*
 * Turns client text frames into typed messages and builds the JSON frames sent back.
 * parse_client_message() checks size and nesting before it parses, then the "type" field selects a
 * reader that validates the remaining fields. Refusals come back as error results, not exceptions.
 * Outgoing values are serialised by dump(), while the list frames are put together as text through
 * append_bounded(), so that they can stop at the size limit and still be closed properly. The
 * functions share no mutable state.
 */
#include "protocol.hpp"

#include <algorithm>

namespace quorvale::signal {
namespace {

using nlohmann::json;

constexpr std::size_t kPeerIdLength = 64;
constexpr std::size_t kSignatureHexLength = 128;
// Names go into every peer list and map, so they are kept short and printable:
// the app lets users type 50 characters, which in any script stay within
// these bounds (160 bytes holds 50 three-byte characters).
constexpr std::size_t kMaxDisplayNameChars = 64;
constexpr std::size_t kMaxDisplayNameEscapedBytes = 160;
constexpr std::size_t kMaxDeviceIdChars = 128;
// Real messages nest three levels; a deep pile of brackets only costs us.
constexpr std::size_t kMaxNesting = 16;

// By default the library throws on invalid UTF-8 when serialising; "replace" writes U+FFFD
// instead, so a bad string cannot abort building a frame.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool is_hex_digit(char c, bool lower_only) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lower_only && c >= 'A' && c <= 'F');
}

bool is_hex(std::string_view text, std::size_t length, bool lower_only) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [&](char c) { return is_hex_digit(c, lower_only); });
}

// Counts open brackets without parsing. Those inside strings are skipped, with escapes tracked so
// that \" does not end one: {"a":"[["} reaches depth 1. Sixteen open levels pass and the
// seventeenth fails. Mismatched kinds, as in [}, go unnoticed here and are left to the parser.
bool nesting_within_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test above keeps a stray closing bracket from wrapping the unsigned counter.
      --depth;
    }
  }
  return true;
}

// Returns null for an absent key, but a valid pointer for a key whose value is JSON null. The
// pointer leads into the object and is good only while that object lives unchanged.
const json* field(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Takes a null pointer as a failure, so callers can pass the result of field() straight in. Both
// limits are inclusive.
bool is_bounded_string(const json* value, std::size_t min_chars, std::size_t max_chars) {
  if (value == nullptr || !value->is_string()) return false;
  auto length = utf16_length(value->get_ref<const std::string&>());
  return length >= min_chars && length <= max_chars;
}

// C0 controls, DEL and C1 controls (U+0080 to U+009F, 0xC2 0x80..0x9F in UTF-8).
bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // 0xC2 0x85 is refused, while 0xC2 0xA0, the no-break space, passes. No lower bound is needed,
    // as continuation bytes start at 0x80.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) return true;
  }
  return false;
}

Result<ClientMessage> read_register(const json& message) {
  auto* peer_id = field(message, "peerId");
  auto* display_name = field(message, "displayName");
  auto* device_id = field(message, "deviceId");
  auto* geo = field(message, "geo");
  bool valid = peer_id != nullptr && peer_id->is_string() && is_peer_id(peer_id->get_ref<const std::string&>()) &&
               display_name != nullptr && is_display_name(*display_name) &&
               is_bounded_string(device_id, 1, kMaxDeviceIdChars);
  std::optional<GeoPoint> point;
  // A missing or null position is accepted as none, but a malformed one refuses the whole
  // registration.
  if (valid && geo != nullptr && !geo->is_null()) {
    point = read_geo(*geo);
    valid = point.has_value();
  }
  if (!valid) return fail("invalid register payload");
  return ClientMessage{RegisterMessage{peer_id->get<std::string>(), display_name->get<std::string>(),
                                       device_id->get<std::string>(), point}};
}

Result<ClientMessage> read_challenge_response(const json& message) {
  auto* signature = field(message, "signature");
  // 128 hex digits make a 64-byte signature. Capitals are allowed here, unlike in peer ids.
  if (signature == nullptr || !signature->is_string() ||
      !is_hex(signature->get_ref<const std::string&>(), kSignatureHexLength, false)) {
    return fail("invalid challenge-response payload");
  }
  return ClientMessage{ChallengeResponseMessage{signature->get<std::string>()}};
}

// Returns nullopt for an unknown type as well as for a missing or mistyped field. The sdp and
// candidate texts are checked only for being strings; their content is passed on unread.
std::optional<json> read_signal_payload(const json* payload) {
  if (payload == nullptr || !payload->is_object()) return std::nullopt;
  auto* type = field(*payload, "type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "offer" || kind == "answer") {
    auto* sdp = field(*payload, "sdp");
    if (sdp == nullptr || !sdp->is_string()) return std::nullopt;
    return json{{"type", kind}, {"sdp", *sdp}};
  }
  if (kind == "ice-candidate") {
    auto* candidate = field(*payload, "candidate");
    auto* mid = field(*payload, "sdpMid");
    auto* index = field(*payload, "sdpMLineIndex");
    // Both fields must be present; null is a value, absence is not.
    if (candidate == nullptr || !candidate->is_string() || mid == nullptr || !(mid->is_string() || mid->is_null()) ||
        index == nullptr || !(index->is_number_integer() || index->is_null())) {
      return std::nullopt;
    }
    return json{{"type", kind}, {"candidate", *candidate}, {"sdpMid", *mid}, {"sdpMLineIndex", *index}};
  }
  return std::nullopt;
}

Result<ClientMessage> read_signal(const json& message) {
  auto* target = field(message, "targetPeerId");
  auto payload = read_signal_payload(field(message, "payload"));
  if (target == nullptr || !target->is_string() || !is_peer_id(target->get_ref<const std::string&>()) || !payload) {
    return fail("invalid signal payload");
  }
  return ClientMessage{SignalMessage{target->get<std::string>(), std::move(*payload)}};
}

Result<ClientMessage> read_geo_update(const json& message) {
  auto* geo = field(message, "geo");
  // Unlike in "register", a null position is an error here, because read_geo() accepts objects
  // only.
  auto point = geo == nullptr ? std::nullopt : read_geo(*geo);
  if (!point) return fail("invalid geo-update payload");
  return ClientMessage{GeoUpdateMessage{*point}};
}

// Appends serialised entries while the whole frame stays acceptable to clients;
// how many it appended.
template <class Entry, class ToJson>
std::size_t append_bounded(std::string& frame, const std::vector<Entry>& entries, std::size_t reserved_tail,
                           ToJson to_json) {
  std::size_t count = 0;
  for (const auto& entry : entries) {
    // Entries are taken strictly in order and the first that does not fit ends the list, so the
    // result is a prefix of the input. peer_list_frames() relies on this to go on at the returned
    // count.
    if (count == kMaxListEntries) break;
    std::string text = dump(to_json(entry));
    // UTF-8 bytes never undercount UTF-16 units, so a byte budget is safe.
    if (frame.size() + (count > 0 ? 1 : 0) + text.size() + reserved_tail > kMaxFrameChars) break;
    if (count > 0) frame.push_back(',');
    frame += text;
    ++count;
  }
  return count;
}

json peer_info_json(const PeerEntry& peer) {
  return {{"peerId", peer.peer_id}, {"fingerprint", fingerprint_of(peer.peer_id)}, {"displayName", peer.display_name}};
}

}  // namespace

// Counts lead bytes without validating the text. "a", a two-byte letter and a four-byte emoji are
// 7 bytes but 1 + 1 + 2 = 4 units.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

// Lower case only, so one key has a single spelling and ids can be compared as plain text.
bool is_peer_id(std::string_view text) { return is_hex(text, kPeerIdLength, true); }

// Checks the length twice: in UTF-16 units, then in bytes as serialised, where escapes count. 60
// quote characters become 120 bytes and pass; 54 three-byte characters are within 64 units but
// take 162 bytes and fail. An empty name is accepted.
bool is_display_name(const json& value) {
  if (!is_bounded_string(&value, 0, kMaxDisplayNameChars)) return false;
  const auto& name = value.get_ref<const std::string&>();
  // Less the two quotes around it.
  return !has_control_character(name) && dump(value).size() - 2 <= kMaxDisplayNameEscapedBytes;
}

std::string fingerprint_of(std::string_view peer_id) {
  // The last six characters; a shorter id is returned whole, as the subtraction would otherwise
  // wrap.
  return std::string(peer_id.substr(peer_id.size() >= 6 ? peer_id.size() - 6 : 0));
}

Result<ClientMessage> parse_client_message(std::string_view text) {
  // The cheap scans come first, so an oversized or deeply nested frame never reaches the parser.
  if (utf16_length(text) > kMaxFrameChars) return fail("message too large");
  if (!nesting_within_limit(text)) return fail("malformed message");
  // The last argument turns exceptions off; bad JSON then yields a discarded value, tested next.
  auto message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("malformed message");
  auto* type = field(message, "type");
  if (type == nullptr || !type->is_string()) return fail("malformed message");
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "register") return read_register(message);
  if (kind == "challenge-response") return read_challenge_response(message);
  if (kind == "pong") return ClientMessage{PongMessage{}};
  if (kind == "signal") return read_signal(message);
  if (kind == "geo-update") return read_geo_update(message);
  return fail("unknown message type");
}

std::string challenge_message(std::string_view nonce_hex) {
  return dump({{"type", "challenge"}, {"nonce", nonce_hex}});
}

std::string error_message(std::string_view text) { return dump({{"type", "error"}, {"message", text}}); }

std::string ping_message() { return R"({"type":"ping"})"; }

std::string peer_joined_message(const PeerEntry& peer) {
  return dump({{"type", "peer-joined"}, {"peer", peer_info_json(peer)}});
}

std::string peer_left_message(std::string_view peer_id) { return dump({{"type", "peer-left"}, {"peerId", peer_id}}); }

std::string ice_servers_message(const nlohmann::json& servers) {
  return dump({{"type", "ice-servers"}, {"servers", servers}});
}

std::string signal_message(std::string_view from_peer_id, const nlohmann::json& payload) {
  auto frame = dump({{"type", "signal"}, {"fromPeerId", from_peer_id}, {"payload", payload}});
  // Measured on the finished frame, wrapper included, and in UTF-16 units, where the lists count
  // bytes.
  return utf16_length(frame) > kMaxFrameChars ? std::string() : frame;
}

std::string peer_list_message(const std::vector<PeerEntry>& peers, std::size_t* listed) {
  std::string frame = R"({"type":"peer-list","peers":[)";
  // Its size is reserved while entries are added, so the closing brackets fit whatever was cut.
  const std::string tail = "]}";
  auto count = append_bounded(frame, peers, tail.size(), peer_info_json);
  if (listed != nullptr) *listed = count;
  return frame + tail;
}

std::vector<std::string> peer_list_frames(const std::vector<PeerEntry>& peers, std::size_t byte_budget) {
  std::size_t listed = 0;
  // This first frame is returned even if it alone exceeds byte_budget; the budget only limits the
  // additions.
  std::vector<std::string> frames{peer_list_message(peers, &listed)};
  std::size_t used = frames.front().size();
  // The index runs over the whole list, so kMaxListEntries caps both parts together: with 3000
  // peers in the first frame, at most 2000 more follow.
  for (std::size_t i = listed; i < std::min(peers.size(), kMaxListEntries); ++i) {
    auto joined = peer_joined_message(peers[i]);
    if (used + joined.size() > byte_budget) break;
    used += joined.size();
    frames.push_back(std::move(joined));
  }
  return frames;
}

// servers must hold at least one entry, as its front is read below. The servers are written first,
// and the peers get only the room they leave in the frame.
std::string network_map_message(const std::vector<ServerInfo>& servers, const std::vector<MapPeer>& peers) {
  std::string frame = R"({"type":"network-map","topology":{"servers":[)";
  for (const auto& server : servers) {
    // Comparing addresses spots the first element, which takes no comma before it.
    if (&server != &servers.front()) frame.push_back(',');
    frame += dump({{"url", server.url},
                   {"peerCount", server.peer_count},
                   {"geo", geo_json(server.geo)},
                   {"version", server.version}});
  }
  frame += R"(],"peers":[)";
  const std::string tail = "]}}";
  const std::string& own_url = servers.front().url;
  append_bounded(frame, peers, tail.size(), [&](const MapPeer& peer) {
    return json{{"peerId", peer.peer_id},
                {"displayName", peer.display_name},
                {"fingerprint", fingerprint_of(peer.peer_id)},
                {"serverUrl", peer.server_url.empty() ? own_url : peer.server_url},
                {"geo", geo_json(peer.geo)}};
  });
  return frame + tail;
}

}  // namespace quorvale::signal
