/*
 * Unpacks an update package into a fresh directory under releases/, checks it, gives it its
 * release name and then repoints `current` at it. Until the final rename of the link the running
 * release is not touched, so a failure on the way only needs the new directory removed. Which tree
 * is running is read from `current` at the start, and the clearing of old trees depends on it.
 */
#include "updater/bundle_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "updater/run_program.hpp"

namespace quorvale::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTar = "/bin/tar";
constexpr const char* kIncomingPrefix = ".incoming-";

Error install_failed(const std::string& why) { return fail("The update could not be installed: " + why); }

// A fresh, empty directory `dir`/`prefix`XXXXXX.
std::optional<fs::path> make_unique_dir(const fs::path& dir, const std::string& prefix) {
  // `mkdtemp` replaces the six X's in place, so it needs a writable string, and it creates the
  // directory in the same step, so no one else can take the name in between.
  std::string pattern = (dir / (prefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

// Everything under releases/ but the tree `current` points at.
void remove_stale_trees(const fs::path& releases, const fs::path& keep) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(releases, error)) {
    // Only file names are compared, because `keep` is the link's text, e.g. releases/0.4.7, and
    // not a full path.
    if (entry.path().filename() != keep.filename()) fs::remove_all(entry.path(), error);
  }
}

// A name under releases/ no other tree has: the version, then version-2, …
fs::path free_release_name(const fs::path& releases, const std::string& version) {
  fs::path candidate = releases / version;
  std::error_code error;
  // If 0.4.8 is running and is installed again, releases/0.4.8 is taken and the result is
  // releases/0.4.8-2.
  for (int n = 2; fs::exists(candidate, error); ++n) candidate = releases / (version + "-" + std::to_string(n));
  return candidate;
}

bool holds_application(const fs::path& tree) {
  std::error_code error;
  fs::path binary = tree / "bin" / "quorvale";
  // `symlink_status` does not follow links, so a link named quorvale is refused. The file check is
  // needed as well because a directory can pass `access` with X_OK.
  return fs::is_regular_file(fs::symlink_status(binary, error)) && access(binary.c_str(), X_OK) == 0;
}

void sync_directory(const fs::path& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Points `root`/current at `tree` with one rename of a new link over it.
Status switch_current(const fs::path& root, const fs::path& tree) {
  std::error_code error;
  fs::path link = root / (".current-" + tree.filename().string());
  // A link of this name left by an interrupted switch would make `create_symlink` fail.
  fs::remove(link, error);
  fs::create_symlink(fs::path("releases") / tree.filename(), link, error);
  if (error) return install_failed(error.message());
  // The rename replaces the old link in one step, so there is no moment without a `current`.
  fs::rename(link, root / "current", error);
  if (error) {
    fs::remove(link, error);
    return install_failed(error.message());
  }
  sync_directory(root);
  return {};
}

}  // namespace

Status install_bundle(const fs::path& root, const fs::path& package, const std::string& version) {
  std::error_code error;
  fs::path releases = root / "releases";
  // Must come before the clearing: without knowing the running tree, nothing may be removed.
  fs::path running = fs::read_symlink(root / "current", error);
  if (error) return install_failed("the bundle has no current release");
  remove_stale_trees(releases, running);

  // Unpacking under releases/ itself keeps the later rename within one directory, so no files have
  // to be copied.
  auto incoming = make_unique_dir(releases, kIncomingPrefix);
  if (!incoming) return install_failed("cannot create a folder under " + releases.string());
  // A verified package is still unpacked with the user's rights only and
  // without owners from the archive; GNU tar refuses absolute and ".." names.
  int status = run_program({kTar, "-xzf", fs::absolute(package).string(), "-C", incoming->string(), "--no-same-owner",
                            "--no-overwrite-dir"});
  if (status != 0) {
    fs::remove_all(*incoming, error);
    return fail("The update package could not be unpacked");
  }
  if (!holds_application(*incoming)) {
    fs::remove_all(*incoming, error);
    return fail("The update package does not hold the application");
  }
  fs::path tree = free_release_name(releases, version);
  fs::rename(*incoming, tree, error);
  if (error) {
    fs::remove_all(*incoming, error);
    return install_failed(error.message());
  }
  // Asks for the new tree's name to reach the disk before `current` can point at it.
  sync_directory(releases);
  if (auto switched = switch_current(root, tree); !switched) {
    fs::remove_all(tree, error);
    return switched;
  }
  return {};
}

}  // namespace quorvale::updater
