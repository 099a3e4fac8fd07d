#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvale::updater {

// How this copy of the application was installed, which decides where an
// update goes and which entry of the manifest's "platforms" it takes.
enum class InstallKind {
  // Per-user bundle: <root>/releases/<version>/bin/quorvale, with
  // <root>/current a link to the running release.
  Bundle,
  // The system's package: /usr/bin/quorvale from a .deb.
  Deb,
  // Anything else (a build tree): can check, cannot install.
  Unpackaged,
};

struct InstallLocation {
  InstallKind kind = InstallKind::Unpackaged;
  std::filesystem::path prefix;       // the tree holding bin/quorvale
  std::filesystem::path bundle_root;  // Bundle only
};

// Read from the executable's own path (links resolved).
InstallLocation locate_install(const std::filesystem::path& executable);
InstallLocation locate_running_install();

// The minisign public key the release was packaged with:
// <prefix>/share/quorvale/minisign.pub. Only the installed tree decides it.
std::filesystem::path public_key_file(const InstallLocation& location);

// The release this tree was packaged as (<prefix>/share/quorvale/version,
// written with the binary); none for a build tree or a file that holds no
// version.
std::optional<std::string> installed_version(const InstallLocation& location);

// What to run on a restart: the bundle's current release (so a restart
// after an update starts the new tree), the package's path (a .deb update
// replaced the file), else this very executable.
std::filesystem::path relaunch_executable(const InstallLocation& location);

// "{os}-{arch}" of the running system ("linux-x86_64", "linux-aarch64", …),
// with "-deb" added for a system package: a .deb install takes the .deb,
// every other install the bundle tarball.
std::string platform_key(InstallKind kind);

}  // namespace quorvale::updater
