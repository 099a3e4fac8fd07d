/*
 * Chooses the directory that holds the application's data. An explicit environment setting wins if
 * it is well-formed text; otherwise the platform's data home plus the application identifier is
 * used, and the working directory is the last resort. Nothing is cached, so each call sees the
 * current environment.
 */
#include "host/app_handle.hpp"

#include <cstdlib>
#include <string_view>

namespace quorvale {
namespace {

constexpr const char* kAppIdentifier = "com.quorvale.desktop";

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The value 4 marks a byte that cannot start a sequence: 0xFF shifted right by three is 0x1F,
    // not 0x1E, so it ends up here.
    size_t continuation = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : 4;
    // A final ASCII byte passes because i + 0 is still below the size, while a two-byte lead in
    // last place fails.
    if (continuation == 4 || i + continuation >= text.size()) return false;
    for (size_t k = 1; k <= continuation; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += continuation + 1;
  }
  return true;
}

std::filesystem::path platform_data_home() {
#ifdef __APPLE__
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / "Library" / "Application Support";
  }
#else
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
  if (const char* configured = std::getenv("QUORVALE_DATA_DIR"); configured && is_valid_utf8(configured)) {
    // An empty value means the current working directory.
    return *configured ? std::filesystem::path(configured) : std::filesystem::path(".");
  }
  auto base = platform_data_home();
  if (base.empty()) return ".";
  return base / kAppIdentifier;
}

}  // namespace quorvale
