/*
 * Reads the options that join a node to the shared Redis and stores them in FederationConfig.
 * parse_federation_option picks the option and checks its value, leaving URLs to read_redis_url.
 */
#include "federation_options.hpp"

#include <charconv>

namespace quorvale::signal {
namespace {

constexpr std::size_t kMaxHostLength = 253;

Status read_redis_url(FederationConfig& federation, std::string_view url) {
  const auto invalid = fail("invalid value for --redis: expected redis://HOST:PORT");
  constexpr std::string_view kScheme = "redis://";
  if (!url.starts_with(kScheme)) return invalid;
  url.remove_prefix(kScheme.size());
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  auto colon = url.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kMaxHostLength) return invalid;
  auto host = url.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto port_text = url.substr(colon + 1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || host.empty()) return invalid;
  federation.redis_host = host;
  federation.redis_port = port;
  return {};
}

}  // namespace

// Has three outcomes: nullopt for an option that is not handled here, an error for a bad value,
// and an empty Status once the value is stored. parse_command_line relies on nullopt to report
// unknown options.
std::optional<Status> parse_federation_option(FederationConfig& federation, std::string_view option,
                                              std::string_view value) {
  if (option == "--redis") return read_redis_url(federation, value);
  if (option == "--node-ttl") {
    int seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 300) {
      return Status(fail("invalid value for --node-ttl: " + std::string(value)));
    }
    federation.node_ttl = std::chrono::seconds(seconds);
    return Status();
  }
  return std::nullopt;
}

}  // namespace quorvale::signal
