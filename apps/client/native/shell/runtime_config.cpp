#include "shell/runtime_config.hpp"

#include <cctype>
#include <cstdlib>
#include <iostream>

namespace quorvale::shell {
namespace {

#ifndef QUORVALE_DEFAULT_SERVER_URL
#define QUORVALE_DEFAULT_SERVER_URL "ws://127.0.0.1:8787"
#endif

bool is_authority_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

nlohmann::json RuntimeConfig::to_json() const { return {{"defaultServerUrl", default_server_url}}; }

std::optional<std::string> health_origin_of(std::string_view url) {
  std::string scheme;
  if (url.starts_with("ws://")) {
    scheme = "http://";
    url.remove_prefix(5);
  } else if (url.starts_with("wss://")) {
    scheme = "https://";
    url.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  auto end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    if (!is_authority_char(c)) return std::nullopt;
  }
  // The URL is also handed to the page; keep it free of anything that could
  // break out of a header or a JSON-built policy.
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == ';' || c == ',' || c == '"' || c == '\'') {
      return std::nullopt;
    }
  }
  return scheme + std::string(authority);
}

RuntimeConfig load_runtime_config() {
  RuntimeConfig config{QUORVALE_DEFAULT_SERVER_URL, ""};
  if (const char* configured = std::getenv("QUORVALE_SERVER_URL"); configured && *configured) {
    if (health_origin_of(configured)) {
      config.default_server_url = configured;
    } else {
      std::cerr << "[shell] QUORVALE_SERVER_URL ignored: not a ws:// or wss:// address" << std::endl;
    }
  }
  config.health_origin = health_origin_of(config.default_server_url).value_or("");
  return config;
}

}  // namespace quorvale::shell
