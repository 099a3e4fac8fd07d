/*
 * Builds and inspects package trees on disk for the updater's tests. One helper packs a tree into
 * tarball bytes and another lays out an installed bundle with its `current` link, both writing
 * their files through `write_tree`. `snapshot` reads a directory back into a map that can be
 * compared before and after an operation.
 */
#include "updater/bundle_fixture.hpp"

#include <stdexcept>

#include "testing/temp_dir.hpp"
#include "updater/run_program.hpp"

namespace quorvale::updater::testing {
namespace fs = std::filesystem;

namespace {

void write_tree(const fs::path& tree, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) {
    fs::create_directories((tree / path).parent_path());
    quorvale::testing::write_file(tree / path, content);
    if (path.starts_with("bin/")) fs::permissions(tree / path, fs::perms::owner_exec, fs::perm_options::add);
  }
}

}  // namespace

std::string make_bundle_tarball(const fs::path& scratch, const std::map<std::string, std::string>& files,
                                const std::map<std::string, fs::path>& copies) {
  fs::path tree = scratch / "package-tree";
  fs::path tarball = scratch / "package.tar.gz";
  // Clears a tree left by a call that threw, as its files would otherwise be packed too.
  fs::remove_all(tree);
  fs::create_directories(tree);
  write_tree(tree, files);
  for (const auto& [path, source] : copies) {
    fs::create_directories((tree / path).parent_path());
    // Throws if `files` already wrote this path, so the two maps must not overlap.
    fs::copy_file(source, tree / path);
  }
  // Packing "." from inside the tree keeps the names relative, so bin/quorvale lands directly
  // under the directory it is unpacked into.
  if (run_program({"/bin/tar", "-czf", tarball.string(), "-C", tree.string(), "."}) != 0) {
    throw std::runtime_error("tar failed");
  }
  std::string bytes = quorvale::testing::read_file(tarball);
  fs::remove_all(tree);
  fs::remove(tarball);
  return bytes;
}

void make_bundle(const fs::path& root, const std::string& version, const std::map<std::string, std::string>& files) {
  fs::create_directories(root / "releases" / version);
  write_tree(root / "releases" / version, files);
  // The target is relative to `root`. Creating the link throws if `current` already exists, so
  // `root` must not hold a bundle yet.
  fs::create_symlink(fs::path("releases") / version, root / "current");
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> listing;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string key = fs::relative(it->path(), root).string();
    // Links are tested first because `is_regular_file` follows them and would record the target's
    // content.
    if (it->is_symlink()) {
      listing[key] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      listing[key] = quorvale::testing::read_file(it->path());
    } else {
      listing[key] = "/";
    }
  }
  return listing;
}

}  // namespace quorvale::updater::testing
