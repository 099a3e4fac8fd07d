/*
 * Installs a system package with administrator rights through pkexec and apt-get, or else saves a
 * copy of it where the user can find it. `system_deb_handoff` finds out which of these routes the
 * system offers, and `install_deb` tries them in that order.
 */
#include "updater/deb_install.hpp"

#include <unistd.h>

#include "files/desktop_dir.hpp"
#include "updater/install_location.hpp"
#include "updater/run_program.hpp"

namespace quorvale::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";
constexpr const char* kAptGet = "/usr/bin/apt-get";

// quorvale_{version}_{platform}.deb, or with " (n)" before the extension
// when that name is taken: an earlier saved package is never overwritten.
std::optional<fs::path> save_copy(const fs::path& package, const std::string& version, const fs::path& dir) {
  std::string stem = "quorvale_" + version + "_" + platform_key(InstallKind::Deb);
  std::error_code error;
  for (int n = 1; n < 100; ++n) {
    fs::path target = dir / (n == 1 ? stem + ".deb" : stem + " (" + std::to_string(n) + ").deb");
    // With `copy_options::none` a taken name is an error and not an overwrite, so the copy itself
    // is the check. If the plain .deb name exists, the next try ends in " (2).deb"; any other
    // error ends the search, as a new number would not help.
    if (fs::copy_file(package, target, fs::copy_options::none, error)) return target;
    if (error != std::errc::file_exists) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

DebHandoff system_deb_handoff() {
  DebHandoff handoff;
  if (access(kPkexec, X_OK) == 0) handoff.authorise = kPkexec;
  handoff.save_dir = desktop_dir();
  return handoff;
}

Status install_deb(const fs::path& package, const std::string& version, const DebHandoff& handoff) {
  if (handoff.authorise) {
    // apt-get takes an argument with a slash as a package file and a bare name as a package to
    // look up, so the path is made absolute. A status other than 0 falls through to saving the
    // package.
    int status =
        run_program({handoff.authorise->string(), kAptGet, "install", "--yes", fs::absolute(package).string()});
    if (status == 0) return {};
  }
  if (handoff.save_dir) {
    std::error_code error;
    fs::create_directories(*handoff.save_dir, error);
    if (auto saved = save_copy(package, version, *handoff.save_dir)) {
      // Saving is still reported as a failure because the new version is not installed; the
      // message tells the user where the package is.
      return fail("The update could not be installed automatically; the verified package was saved to " +
                  saved->string());
    }
  }
  return fail("The update could not be installed: no way to install a system package was found");
}

}  // namespace quorvale::updater
