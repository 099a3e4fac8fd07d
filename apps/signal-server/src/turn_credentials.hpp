#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvale::signal {

// A relay (TURN) server sharing a secret with us: clients get credentials
// that the relay checks against the secret and that lapse after `ttl`, so no
// lasting password ever reaches a client.
struct TurnConfig {
  std::string secret;
  std::vector<std::string> urls;
  std::chrono::seconds ttl{86400};

  bool enabled() const { return !urls.empty(); }
};

struct TurnCredentials {
  // "<expiry unix time>:<peer id>"
  std::string username;
  // base64(HMAC-SHA1(secret, username))
  std::string credential;
};

// base64(HMAC-SHA1(key, message)), as relays compute it for shared-secret credentials.
std::string hmac_sha1_base64(std::string_view key, std::string_view message);

TurnCredentials turn_credentials(const TurnConfig& turn, std::string_view peer_id,
                                 std::chrono::system_clock::time_point now);

// The configured STUN/TURN list with, when a relay is configured, an entry
// holding fresh credentials for this peer.
nlohmann::json ice_servers_for(const nlohmann::json& configured, const TurnConfig& turn, std::string_view peer_id,
                               std::chrono::system_clock::time_point now);

}  // namespace quorvale::signal
