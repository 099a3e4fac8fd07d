/*
 * Finds the desktop folder by settling the home folder first, then looking for an override in
 * user-dirs.dirs, and falling back to a fixed name under home. Without a home folder the search
 * stops, even if the override would have been absolute. The result may name a folder that does not
 * exist.
 */
#include "files/desktop_dir.hpp"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// An empty HOME counts as unset and leads on to the password database. The entry belongs to the C
// library, so its string is copied into a path at once.
std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

fs::path user_dirs_file(const fs::path& home) {
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    return fs::path(config) / "user-dirs.dirs";
  }
  return home / ".config" / "user-dirs.dirs";
}

// Dropping a carriage return lets a line with CRLF endings still finish on its closing quote.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One `XDG_DESKTOP_DIR="$HOME/Desktop"` line. Only the two forms the file
// format allows are accepted: "$HOME/…" and an absolute path.
std::optional<fs::path> parse_desktop_line(std::string_view line, const fs::path& home) {
  line = trim(line);
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
  if (!line.starts_with(kKey)) return std::nullopt;
  line = trim(line.substr(kKey.size()));
  // This also turns away longer keys that merely begin with the same text.
  if (!line.starts_with('=')) return std::nullopt;
  line = trim(line.substr(1));
  // The length check keeps a lone quote from serving as both the opening and the closing one.
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  std::string_view value = line.substr(1, line.size() - 2);

  constexpr std::string_view kHome = "$HOME";
  if (value.starts_with(kHome)) {
    std::string_view rest = value.substr(kHome.size());
    if (rest.empty()) return home;
    // Refuses a longer variable name: "$HOMES/x" is not a path under home.
    if (rest.front() != '/') return std::nullopt;
    // Joining a path that starts with a slash would replace home instead of extending it.
    rest.remove_prefix(1);
    return rest.empty() ? home : home / rest;
  }
  if (value.starts_with('/')) return fs::path(value);
  return std::nullopt;
}

std::optional<fs::path> configured_desktop(const fs::path& home) {
  // If the file cannot be opened the loop reads no lines, and the caller falls back to its
  // default.
  std::ifstream file(user_dirs_file(home));
  std::optional<fs::path> found;
  // The last valid assignment wins, as when the shell sources the file.
  for (std::string line; std::getline(file, line);) {
    if (auto dir = parse_desktop_line(line, home)) found = std::move(dir);
  }
  return found;
}

}  // namespace

std::optional<fs::path> desktop_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto configured = configured_desktop(*home)) return configured;
  return *home / "Desktop";
}

}  // namespace quorvale
