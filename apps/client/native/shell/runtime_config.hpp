#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvale::shell {

// What the host hands to the page at run time.
struct RuntimeConfig {
  std::string default_server_url;  // ws:// or wss://
  // The origin of the default server's "/health" address (http:// or https://).
  std::string health_origin;
  // The IP-geolocation look-up (http:// or https://); empty: no look-up, so
  // nothing about the user reaches a third party unless they chose it.
  std::string geolocation_service_url;
  std::string geolocation_origin;

  nlohmann::json to_json() const;
};

// The health origin for a ws:// or wss:// URL, or none when the URL is not
// one (or carries anything that must not reach a response header).
std::optional<std::string> health_origin_of(std::string_view server_url);

// The origin of an http:// or https:// URL, or none when the URL is not one
// (or carries anything that must not reach a response header).
std::optional<std::string> web_origin_of(std::string_view url);

// The build's default server, replaced for one run by QUORVALE_SERVER_URL
// when that holds a usable ws:// or wss:// URL; likewise the build's
// geolocation service and QUORVALE_GEOLOCATION_SERVICE_URL.
RuntimeConfig load_runtime_config();

// The update manifest's address: the release server (the build setting
// UPDATE_SERVER_URL, replaced for one run by QUORVALE_UPDATE_ENDPOINT when
// that holds a usable http:// or https:// address) followed by
// "/releases/latest.json" (an address ending in ".json" is the manifest's
// own and is kept); empty when no server is set.
std::string load_update_endpoint();

}  // namespace quorvale::shell
