/*
 * Works out where application data lives from environment variables, read in a fixed order. An
 * override variable wins, then comes the platform's data home with the app identifier appended,
 * and the current directory is the last resort.
 */
#include "core/app_handle.hpp"

#include <cstdlib>
#include <string_view>

#include "core/utf8_check.hpp"

namespace quorvale {
namespace {

constexpr const char* kAppIdentifier = "com.quorvale.desktop";

bool is_valid_utf8(std::string_view text) {
  return !utf8_error({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::filesystem::path platform_data_home() {
#ifdef __APPLE__
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / "Library" / "Application Support";
  }
#else
  // A relative XDG_DATA_HOME is skipped like an empty one, and the lookup goes on to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    return xdg;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
#endif
  return {};
}

}  // namespace

std::filesystem::path AppHandle::data_dir() const {
  // An override that is not valid UTF-8 counts as unset, so the platform lookup runs.
  if (const char* configured = std::getenv("QUORVALE_DATA_DIR"); configured && is_valid_utf8(configured)) {
    // An empty value means the current working directory.
    return *configured ? std::filesystem::path(configured) : std::filesystem::path(".");
  }
  auto base = platform_data_home();
  if (base.empty()) return ".";
  return base / kAppIdentifier;
}

}  // namespace quorvale
