#pragma once

#include "common/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::signal {

// Joining a network of nodes that share one Redis. Off unless --redis is given.
struct FederationConfig {
  std::string redis_host;
  std::uint16_t redis_port = 0;
  // A node, and the peers it lists, vanish from the others' view this long
  // after its last refresh; it refreshes three times within it.
  std::chrono::milliseconds node_ttl{6000};

  bool enabled() const { return redis_port != 0; }
};

// Applies --redis redis://HOST:PORT or --node-ttl SECONDS; nullopt when the
// option is another one.
std::optional<Status> parse_federation_option(FederationConfig& federation, std::string_view option,
                                              std::string_view value);

}  // namespace quorvale::signal
