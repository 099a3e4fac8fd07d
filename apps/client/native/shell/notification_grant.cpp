/*
 * Adds an allow entry for one origin to the Preferences JSON of a Chromium profile: the file is
 * parsed if it exists, one entry is set in the tree, and the whole tree is written back.
 */
#include "shell/notification_grant.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/atomic_write.hpp"

namespace quorvale::shell {
namespace {

constexpr int kAllow = 1;
// Chromium keeps times as microseconds since 1601-01-01.
constexpr long long kUnixEpochInChromiumMicros = 11644473600LL * 1000000;

std::string chromium_now() {
  auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  // One second after the Unix epoch gives "11644473601000000".
  return std::to_string(micros.count() + kUnixEpochInChromiumMicros);
}

}  // namespace

Status grant_notifications(const std::filesystem::path& profile_dir, std::string_view origin) {
  const auto dir = profile_dir / "Default";
  const auto file = dir / "Preferences";
  nlohmann::json preferences = nlohmann::json::object();
  if (std::ifstream in(file); in) {
    std::stringstream text;
    text << in.rdbuf();
    preferences = nlohmann::json::parse(text.str(), nullptr, false);
    // Parsing without exceptions turns bad text into a discarded value; that, or valid JSON such
    // as an array, ends here before anything is written.
    if (!preferences.is_object()) return {};
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail("failed to create the window profile: " + error.message());
  // Indexing a missing key creates it, so a new profile gets the whole path.
  auto& notifications = preferences["profile"]["content_settings"]["exceptions"]["notifications"];
  notifications[std::string(origin) + ",*"] = {{"setting", kAllow}, {"last_modified", chromium_now()}};
  return write_atomically(file, preferences.dump(), {.owner_only = true});
}

}  // namespace quorvale::shell
