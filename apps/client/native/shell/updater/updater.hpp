#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "updater/deb_install.hpp"
#include "updater/install_location.hpp"
#include "updater/release_manifest.hpp"

namespace quorvale::updater {

// Packages are tens of MiB; the bound keeps a hostile or broken server from
// filling the disk.
constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct UpdaterConfig {
  std::string endpoint;  // the manifest's URL; empty: no endpoint configured
  std::string current_version;
  InstallLocation location;
  DebHandoff deb_handoff;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// A release the last check offered.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  PlatformRelease package;
};

// The update facility's state: checks the release server, remembers what it
// offered, and installs exactly that once its signature verifies against
// the public key of the installed tree.
class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  // The newer release for this platform, or none when the server's version
  // is not newer. Errors: "Updater does not have any endpoints set.",
  // "Could not fetch a valid release JSON from the remote", "update endpoint
  // did not respond with a successful status code", "The release has no
  // package for this system ({platform})", "The current version {v} is not
  // a valid version".
  Result<std::optional<UpdateOffer>> check();

  // Downloads the offered `version` into a temporary folder (size-bounded),
  // verifies it, then installs it for this kind of install. Nothing is
  // unpacked or handed on before the signature verifies. Errors besides
  // those of minisign.hpp, bundle_install.hpp and deb_install.hpp: "No update
  // to version {v} was offered; check for updates first", "The update
  // package is larger than {n} bytes", "The update package could not be
  // downloaded", "This copy of quorvale was not installed from a package
  // and cannot update itself", "No update public key is installed with this
  // copy of quorvale".
  Status download_and_install(const std::string& version);

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::optional<UpdateOffer> offered_;
};

}  // namespace quorvale::updater
