#pragma once

#include "common/result.hpp"
#include "geo_point.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvale::signal {

// Clients drop frames longer than this many characters (UTF-16 code units),
// and so do we.
constexpr std::size_t kMaxFrameChars = 65536;
// A character is at most 4 UTF-8 bytes; larger frames fail at the socket.
constexpr std::size_t kMaxFrameBytes = 4 * kMaxFrameChars;
// Clients drop lists longer than this.
constexpr std::size_t kMaxListEntries = 5000;

struct RegisterMessage {
  std::string peer_id;
  std::string display_name;
  std::string device_id;
  std::optional<GeoPoint> geo;
};
struct ChallengeResponseMessage {
  std::string signature_hex;
};
struct PongMessage {};
struct SignalMessage {
  std::string target_peer_id;
  // Rebuilt from the validated fields only.
  nlohmann::json payload;
};
struct GeoUpdateMessage {
  GeoPoint geo;
};

using ClientMessage =
    std::variant<RegisterMessage, ChallengeResponseMessage, PongMessage, SignalMessage, GeoUpdateMessage>;

// Validates one text frame; the error is the sentence sent back in "error".
Result<ClientMessage> parse_client_message(std::string_view text);

// Length of UTF-8 text in UTF-16 code units, the way browsers count characters.
std::size_t utf16_length(std::string_view utf8);

bool is_peer_id(std::string_view text);
// Display names as "register" accepts them.
bool is_display_name(const nlohmann::json& value);

// One peer as lists show it.
struct PeerEntry {
  std::string peer_id;
  std::string display_name;
};

// One peer as the network map shows it.
struct MapPeer {
  std::string peer_id;
  std::string display_name;
  std::optional<GeoPoint> geo;
  // The node holding it; empty for the first server of the map.
  std::string server_url;
};

struct ServerInfo {
  std::string url;
  std::size_t peer_count = 0;
  std::optional<GeoPoint> geo;
  std::string version;
};

std::string fingerprint_of(std::string_view peer_id);

std::string challenge_message(std::string_view nonce_hex);
std::string error_message(std::string_view text);
std::string ping_message();
std::string peer_joined_message(const PeerEntry& peer);
std::string peer_left_message(std::string_view peer_id);
std::string ice_servers_message(const nlohmann::json& servers);
// Empty when the frame would be too long for the receiver to accept.
std::string signal_message(std::string_view from_peer_id, const nlohmann::json& payload);
// Lists are cut short so the frame stays within what clients accept; `listed`
// receives how many entries made it in.
std::string peer_list_message(const std::vector<PeerEntry>& peers, std::size_t* listed = nullptr);
// The first server is the one sending the map.
std::string network_map_message(const std::vector<ServerInfo>& servers, const std::vector<MapPeer>& peers);
// The whole list without cutting: a "peer-list" of what fits, then one
// "peer-joined" per remaining entry, as clients read a list and its additions.
// Stops at kMaxListEntries entries or when the next frame would take the total
// past byte_budget.
std::vector<std::string> peer_list_frames(const std::vector<PeerEntry>& peers, std::size_t byte_budget);

}  // namespace quorvale::signal
