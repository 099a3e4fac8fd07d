#include "shell/runtime_config.hpp"

#include <cctype>
#include <cstdlib>
#include <iostream>

namespace quorvale::shell {
namespace {

#ifndef QUORVALE_DEFAULT_SERVER_URL
#define QUORVALE_DEFAULT_SERVER_URL "ws://127.0.0.1:8787"
#endif
#ifndef QUORVALE_UPDATE_SERVER_URL
#define QUORVALE_UPDATE_SERVER_URL ""
#endif
#ifndef QUORVALE_GEOLOCATION_SERVICE_URL
#define QUORVALE_GEOLOCATION_SERVICE_URL ""
#endif

bool is_authority_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
}

// `scheme` + the authority of `rest` (the URL after its scheme), when the
// authority is plain and nothing in the URL could break out of a header or a
// JSON-built policy (the URL is also handed to the page).
std::optional<std::string> origin_with_scheme(std::string_view scheme, std::string_view rest) {
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    if (!is_authority_char(c)) return std::nullopt;
  }
  for (char c : path) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == ';' || c == ',' || c == '"' || c == '\'') {
      return std::nullopt;
    }
  }
  return std::string(scheme) + std::string(authority);
}

// The value of `variable` when it is set and `usable`, else `built`.
std::string from_environment(const char* variable, std::string built, bool (*usable)(std::string_view),
                             const char* expected) {
  const char* configured = std::getenv(variable);
  if (!configured || !*configured) return built;
  if (usable(configured)) return configured;
  std::cerr << "[shell] " << variable << " ignored: not " << expected << std::endl;
  return built;
}

}  // namespace

nlohmann::json RuntimeConfig::to_json() const {
  return {{"defaultServerUrl", default_server_url}, {"geolocationServiceUrl", geolocation_service_url}};
}

std::optional<std::string> health_origin_of(std::string_view url) {
  if (url.starts_with("ws://")) return origin_with_scheme("http://", url.substr(5));
  if (url.starts_with("wss://")) return origin_with_scheme("https://", url.substr(6));
  return std::nullopt;
}

std::optional<std::string> web_origin_of(std::string_view url) {
  if (url.starts_with("http://")) return origin_with_scheme("http://", url.substr(7));
  if (url.starts_with("https://")) return origin_with_scheme("https://", url.substr(8));
  return std::nullopt;
}

RuntimeConfig load_runtime_config() {
  RuntimeConfig config;
  config.default_server_url = from_environment(
      "QUORVALE_SERVER_URL", QUORVALE_DEFAULT_SERVER_URL,
      [](std::string_view url) { return health_origin_of(url).has_value(); }, "a ws:// or wss:// address");
  config.health_origin = health_origin_of(config.default_server_url).value_or("");
  config.geolocation_service_url = from_environment(
      "QUORVALE_GEOLOCATION_SERVICE_URL", QUORVALE_GEOLOCATION_SERVICE_URL,
      [](std::string_view url) { return web_origin_of(url).has_value(); }, "an http:// or https:// address");
  // A build setting that is no usable address means no look-up.
  if (auto origin = web_origin_of(config.geolocation_service_url)) {
    config.geolocation_origin = *origin;
  } else {
    config.geolocation_service_url.clear();
  }
  return config;
}

std::string load_update_endpoint() {
  std::string server = from_environment(
      "QUORVALE_UPDATE_ENDPOINT", QUORVALE_UPDATE_SERVER_URL,
      [](std::string_view url) { return web_origin_of(url).has_value(); }, "an http:// or https:// address");
  if (!web_origin_of(server)) return "";
  // An address of the manifest itself is taken as it is.
  if (server.ends_with(".json")) return server;
  while (server.ends_with('/')) server.pop_back();
  return server + "/releases/latest.json";
}

}  // namespace quorvale::shell
