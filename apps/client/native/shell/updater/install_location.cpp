/*
 * Works out from the executable's path how the application was installed, and derives the paths
 * and names an update needs from that. locate_install sorts the path into an InstallLocation; the
 * functions after it read its prefix, bundle_root or kind and keep no state of their own. Only the
 * version lookup opens a file of the installed tree.
 */
#include "updater/install_location.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <string_view>

#include "core/text.hpp"
#include "updater/semantic_version.hpp"

namespace quorvale::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProcessExecutable = "/proc/self/exe";
// One version and a line break; anything longer is not a version file.
constexpr size_t kMaxVersionFileBytes = 300;

#if defined(__APPLE__)
constexpr std::string_view kOs = "darwin";
#elif defined(_WIN32)
constexpr std::string_view kOs = "windows";
#else
constexpr std::string_view kOs = "linux";
#endif

// The manifest's architecture names for what uname reports.
std::string architecture() {
  struct utsname names {};
  if (uname(&names) != 0) return "unknown";
  std::string_view machine = names.machine;
  if (machine == "x86_64" || machine == "amd64") return "x86_64";
  if (machine == "aarch64" || machine == "arm64") return "aarch64";
  if (machine.starts_with("arm")) return "arm";
  // Matches i386 to i686: an 'i', one free character, then "86".
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "x86";
  return std::string(machine);
}

}  // namespace

InstallLocation locate_install(const fs::path& executable) {
  InstallLocation location;
  // Drops the file name and its bin directory: /usr/bin/quorvale gives /usr, and
  // /home/u/app/releases/1.2.0/bin/quorvale gives /home/u/app/releases/1.2.0, whose root below is
  // /home/u/app.
  location.prefix = executable.parent_path().parent_path();
  if (location.prefix == "/usr") {
    location.kind = InstallKind::Deb;
    return location;
  }
  std::error_code error;
  fs::path root = location.prefix.parent_path().parent_path();
  // Both signs are required, so a tree that merely sits in a directory called releases stays
  // Unpackaged. A failed link check counts as no link.
  if (location.prefix.parent_path().filename() == "releases" && fs::is_symlink(root / "current", error)) {
    location.kind = InstallKind::Bundle;
    location.bundle_root = root;
  }
  return location;
}

InstallLocation locate_running_install() {
  std::error_code error;
  auto self = fs::read_symlink(kProcessExecutable, error);
  // If the link cannot be read, the result is the default location: Unpackaged, with empty paths.
  return error ? InstallLocation{} : locate_install(self);
}

fs::path public_key_file(const InstallLocation& location) {
  return location.prefix / "share" / "quorvale" / "minisign.pub";
}

std::optional<std::string> installed_version(const InstallLocation& location) {
  std::ifstream in(location.prefix / "share" / "quorvale" / "version");
  std::string text(kMaxVersionFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cuts the buffer to what was really read; a missing file gives a count of 0 and so an empty
  // text.
  text.resize(static_cast<size_t>(in.gcount()));
  std::string version(trim(text));
  if (!parse_semantic_version(version)) return std::nullopt;
  return version;
}

fs::path relaunch_executable(const InstallLocation& location) {
  switch (location.kind) {
    case InstallKind::Bundle: return location.bundle_root / "current" / "bin" / "quorvale";
    case InstallKind::Deb: return location.prefix / "bin" / "quorvale";
    case InstallKind::Unpackaged: break;
  }
  return kProcessExecutable;
}

std::string platform_key(InstallKind kind) {
  std::string key = std::string(kOs) + "-" + architecture();
  if (kind == InstallKind::Deb) key += "-deb";
  return key;
}

}  // namespace quorvale::updater
