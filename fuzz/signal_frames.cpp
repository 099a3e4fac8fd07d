// Text frames a client sends the signaling server, one per line, handled as
// a session handles them in turn, and the same text read as the records and
// events another node writes to Redis. Whatever is accepted comes back out
// as frames clients can read, and every record written reads back the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "federation_messages.hpp"
#include "fuzz_check.hpp"
#include "identity_proof.hpp"
#include "protocol.hpp"

namespace quorvale::signal {
namespace {

using fuzz::check;
using nlohmann::json;

const std::string kNode = std::string(32, 'e');
const std::string kNonce = std::string(64, '0');

// What the server sends must be a frame a client accepts.
void check_frame(const std::string& frame) {
  auto parsed = json::parse(frame, nullptr, false);
  check(!parsed.is_discarded() && parsed.is_object() && parsed["type"].is_string(), "a frame sent is a typed object");
  check(utf16_length(frame) <= kMaxFrameChars, "a frame sent is within the clients' bound");
}

bool same_geo(const std::optional<GeoPoint>& a, const std::optional<GeoPoint>& b) {
  return a.has_value() == b.has_value() && (!a || (a->lat == b->lat && a->lng == b->lng));
}

void check_peer_round_trip(const MapPeer& peer) {
  auto read = read_peer_record(peer.peer_id, peer_record_text(peer));
  check(read && read->display_name == peer.display_name && same_geo(read->geo, peer.geo),
        "a peer record reads back as written");
  auto event = read_presence_event(presence_event_text(kNode, peer));
  check(event && event->listed && event->node_id == kNode && event->peer.peer_id == peer.peer_id &&
            event->peer.display_name == peer.display_name && same_geo(event->peer.geo, peer.geo),
        "a presence event reads back as written");
}

struct Session {
  std::optional<RegisterMessage> registered;

  void handle(std::string_view text) {
    auto message = parse_client_message(text);
    if (!message) {
      check_frame(error_message(message.error().message));
      return;
    }
    std::visit([this](auto& typed) { on(typed); }, *message);
  }

  void on(RegisterMessage& message) {
    check(is_peer_id(message.peer_id), "a registered peer id is a peer id");
    check_frame(challenge_message(kNonce));
    MapPeer peer{message.peer_id, message.display_name, message.geo, ""};
    check_frame(peer_joined_message({peer.peer_id, peer.display_name}));
    check_frame(peer_list_message({{peer.peer_id, peer.display_name}}));
    check_frame(network_map_message({ServerInfo{"ws://127.0.0.1:8787", 1, peer.geo, "1.0.0"}}, {peer}));
    check_peer_round_trip(peer);
    registered = std::move(message);
  }
  void on(const ChallengeResponseMessage& message) {
    // Nobody but the key's holder can sign the challenge.
    if (registered) check(!verify_challenge(registered->peer_id, kNonce, message.signature_hex), "no forged proof");
  }
  void on(const PongMessage&) {}
  void on(const SignalMessage& message) {
    const std::string from = registered ? registered->peer_id : std::string(64, 'a');
    auto frame = signal_message(from, message.payload);
    if (!frame.empty()) check_frame(frame);
    const std::string text = relayed_signal_text(from, message.target_peer_id, message.payload);
    // Near the bound, the sender's id can push the relayed copy over it.
    if (utf16_length(text) > kMaxFrameChars) return;
    auto relayed = read_relayed_signal(text);
    check(relayed && relayed->from_peer_id == from && relayed->target_peer_id == message.target_peer_id &&
              relayed->payload == message.payload,
          "a relayed signal reads back as written");
  }
  void on(const GeoUpdateMessage& message) {
    check(message.geo.lat >= -90 && message.geo.lat <= 90 && message.geo.lng >= -180 && message.geo.lng <= 180,
          "a position is within the degree ranges");
  }
};

// The text read as something another node wrote.
void read_as_records(std::string_view text) {
  if (auto record = read_node_record(text)) {
    auto again = read_node_record(node_record_text(record->info, record->seq));
    check(again && again->info.url == record->info.url && again->info.version == record->info.version &&
              again->seq == record->seq && same_geo(again->info.geo, record->info.geo),
          "a node record reads back as written");
  }
  if (auto peer = read_peer_record(std::string(64, 'b'), text)) check_peer_round_trip(*peer);
  if (auto event = read_presence_event(text); event && event->listed) check_peer_round_trip(event->peer);
  if (auto signal = read_relayed_signal(text)) check(is_peer_id(signal->target_peer_id), "a relayed target is a peer");
}

}  // namespace
}  // namespace quorvale::signal

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvale::signal;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Session session;
  std::size_t start = 0;
  while (start <= input.size()) {
    auto end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    auto frame = input.substr(start, end - start);
    session.handle(frame);
    read_as_records(frame);
    start = end + 1;
  }
  return 0;
}
