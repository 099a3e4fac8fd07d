/*
 * Finds, verifies and installs updates. check() fetches and parses the manifest and keeps a newer
 * release for this platform in offered_; download_and_install() accepts exactly that version,
 * downloads it to a temporary folder, verifies it with the installed public key and passes it to
 * the installer for this kind of install. So check() has to come first, and the url and signature
 * used are those of the last offer. Details of failed fetches go to the diagnostics, while callers
 * get a short sentence.
 */
#include "updater/updater.hpp"

#include <stdlib.h>

#include <fstream>

#include "core/diagnostics.hpp"
#include "updater/bundle_install.hpp"
#include "updater/http_fetch.hpp"
#include "updater/minisign.hpp"

namespace quorvale::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoEndpoint = "Updater does not have any endpoints set.";
constexpr const char* kInvalidManifest = "Could not fetch a valid release JSON from the remote";
constexpr const char* kBadStatus = "update endpoint did not respond with a successful status code";
// A public-key file is two short lines.
constexpr std::uint64_t kMaxPublicKeyBytes = 4096;

// A private folder under the system's temporary folder, removed with
// everything in it when the download is done with.
class DownloadFolder {
 public:
  DownloadFolder() {
    // mkdtemp replaces the X's in place, so the path is taken from the same buffer. On failure
    // path_ stays empty, which the user of the folder must test.
    std::string pattern = (fs::temp_directory_path() / "quorvale-update-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~DownloadFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<MinisignPublicKey> installed_public_key(const InstallLocation& location) {
  std::ifstream in(public_key_file(location), std::ios::binary);
  if (!in) return fail("No update public key is installed with this copy of quorvale");
  std::string text(kMaxPublicKeyBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read early; gcount tells how much arrived, and the
  // zero padding after it is cut off.
  text.resize(static_cast<size_t>(in.gcount()));
  return parse_minisign_public_key(text);
}

Status download_package(const UpdateOffer& offer, const fs::path& target, std::uint64_t max_bytes) {
  auto result = download_file(offer.package.url, target, max_bytes);
  if (!result.error) return {};
  diagnostics() << "[updater] download of " << offer.version << " failed: " << result.error->detail << std::endl;
  if (result.error->kind == FetchFailure::TooLarge) {
    return fail("The update package is larger than " + std::to_string(max_bytes) + " bytes");
  }
  return fail("The update package could not be downloaded");
}

Status install_package(const UpdaterConfig& config, const fs::path& package, const std::string& version) {
  switch (config.location.kind) {
    case InstallKind::Bundle: return install_bundle(config.location.bundle_root, package, version);
    case InstallKind::Deb: return install_deb(package, version, config.deb_handoff);
    case InstallKind::Unpackaged: break;
  }
  return fail("This copy of quorvale was not installed from a package and cannot update itself");
}

}  // namespace

// A failure leaves an earlier offer in place; an answer that is not newer clears it.
Result<std::optional<UpdateOffer>> Updater::check() {
  if (config_.endpoint.empty()) return fail(kNoEndpoint);
  auto current = parse_semantic_version(config_.current_version);
  if (!current) return fail("The current version " + config_.current_version + " is not a valid version");
  auto fetched = fetch_text(config_.endpoint, kMaxManifestBytes);
  if (fetched.error) {
    diagnostics() << "[updater] manifest fetch failed: " << fetched.error->detail << std::endl;
    // A bad HTTP status has its own sentence; other failures to fetch read as an invalid manifest.
    return fail(fetched.error->kind == FetchFailure::BadStatus ? kBadStatus : kInvalidManifest);
  }
  auto manifest = parse_release_manifest(*fetched.value);
  if (!manifest) return manifest.take_error();
  // Equal precedence is no update either, so 0.5.0+2 is not offered over 0.5.0.
  if (manifest->version <= *current) {
    offered_.reset();
    return std::optional<UpdateOffer>();
  }
  std::string platform = platform_key(config_.location.kind);
  auto entry = manifest->platforms.find(platform);
  if (entry == manifest->platforms.end()) return fail("The release has no package for this system (" + platform + ")");
  offered_ = UpdateOffer{manifest->version_text, manifest->pub_date, manifest->notes, entry->second};
  return offered_;
}

Status Updater::download_and_install(const std::string& version) {
  // Compared as text with the manifest's own spelling, so build metadata has to match here
  // although it never counts in precedence.
  if (!offered_ || offered_->version != version) {
    return fail("No update to version " + version + " was offered; check for updates first");
  }
  // Answered before any key or network access; the empty path is not used for this kind.
  if (config_.location.kind == InstallKind::Unpackaged) return install_package(config_, {}, version);
  // Read before the download, so a copy without a key fails without fetching a package.
  auto key = installed_public_key(config_.location);
  if (!key) return key.take_error();
  // Has to live until the install returns, since its destructor deletes the package.
  DownloadFolder folder;
  if (folder.path().empty()) return fail("The update package could not be downloaded");
  fs::path package = folder.path() / "package";
  if (auto downloaded = download_package(*offered_, package, config_.max_package_bytes); !downloaded) {
    return downloaded;
  }
  // Must stay ahead of install_package, which is given the file and the version but not the
  // signature.
  if (auto verified = verify_minisign(*key, offered_->package.signature, package); !verified) {
    diagnostics() << "[updater] " << version << " refused: " << verified.error().message << std::endl;
    return verified;
  }
  auto installed = install_package(config_, package, version);
  if (installed) diagnostics() << "[updater] installed " << version << std::endl;
  return installed;
}

}  // namespace quorvale::updater
