#pragma once

#include "common/result.hpp"
#include "federation_options.hpp"
#include "geo_point.hpp"
#include "turn_credentials.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvale::signal {

// Counted in messages, where each started 4 KiB of a message counts as one,
// so a client's bytes are bounded as well as its messages.
struct RateLimit {
  double per_second = 100;
  // Room for the offers and candidates a client sends when it meets a few
  // hundred peers at once (an offer and several candidates each). A client
  // that goes this far over the rate within one drop window is cut off.
  double burst = 2000;
};

struct Config {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8765;
  // The URL announced in the network map; empty means ws://host:port.
  std::string public_url;
  std::chrono::milliseconds ping_interval{30000};
  // Clients answer every ping; silence for two periods plus this means the link is dead.
  std::chrono::milliseconds heartbeat_grace{10000};
  // Time a connection has to register and prove its identity.
  std::chrono::milliseconds handshake_timeout{30000};
  // Time an HTTP request (the WebSocket upgrade) has to arrive whole; a
  // browser sends it at once, and a socket that says nothing holds a slot.
  std::chrono::milliseconds request_timeout{5000};
  // Least time between two network-map broadcasts after a change.
  std::chrono::milliseconds map_interval{5000};
  nlohmann::json ice_servers = nlohmann::json::array();
  std::optional<GeoPoint> geo;
  std::size_t max_connections = 16384;
  // One address must not take every slot, yet a household or an office
  // behind one NAT shares it. Behind a TLS proxy every client shares the
  // proxy's address: raise both limits there.
  std::size_t max_connections_per_source = 512;
  // Proven peers per address: bounds how much of the peer list and the map
  // one address fills.
  std::size_t max_registrations_per_source = 256;
  // Bytes queued for one slow reader before it is disconnected.
  std::size_t max_send_queue_bytes = 1 << 20;
  RateLimit rate;
  TurnConfig turn;
  FederationConfig federation;
};

// Parses the command line; "--help" yields an error holding the usage text.
Result<Config> parse_command_line(int argc, const char* const* argv);

// Reads a JSON array of ICE server descriptions, keeping only known fields.
Result<nlohmann::json> load_ice_servers(const std::string& path);
Result<nlohmann::json> parse_ice_servers(const std::string& text);

std::string usage_text();

}  // namespace quorvale::signal
