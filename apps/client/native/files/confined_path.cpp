/*
 * Confines writes in two steps: resolve_write_target turns a requested path into the place it
 * would really land, and is_inside compares that place with a base folder. The comparison looks
 * only at path components, so both paths must be resolved first. Nothing is created here.
 */
#include "files/confined_path.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace quorvale {
namespace {

namespace fs = std::filesystem;

bool is_plain_name(const fs::path& name) { return !name.empty() && name != "." && name != ".."; }

// The deepest existing ancestor of `dir`, and the components below it.
Result<fs::path> nearest_existing(fs::path dir, std::vector<fs::path>& missing) {
  // For /d/a/b with only /d existing, this collects b, then a, and returns /d.
  for (;;) {
    // A bare relative name has an empty parent, which means the current directory.
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (fs::exists(dir, ec)) return dir;
    // A path that is merely absent leaves ec clear; an error means its existence could not be
    // determined.
    if (ec) return fail("failed to canonicalize parent: " + ec.message());
    missing.push_back(dir.filename());
    dir = dir.parent_path();
  }
}

}  // namespace

Result<fs::path> resolve_write_target(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto canonical = fs::canonical(path, ec);
    if (ec) return fail("failed to canonicalize path: " + ec.message());
    return canonical;
  }
  if (ec) return fail("failed to canonicalize path: " + ec.message());

  if (path.empty() || !path.has_relative_path()) return fail("path has no parent directory");
  fs::path name = path.filename();
  // A path that ends in a slash has an empty file name and is refused here.
  if (!is_plain_name(name)) return fail("path has no file name");

  std::vector<fs::path> missing;
  auto existing = nearest_existing(path.parent_path(), missing);
  if (!existing) return existing.take_error();
  fs::path target = fs::canonical(*existing, ec);
  if (ec) return fail("failed to canonicalize parent: " + ec.message());
  // The components were collected deepest first, so they are joined in reverse.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) target /= *it;
  // Missing components are not links, so ".." among them is purely lexical;
  // normalising here keeps them from climbing out after the check.
  return (target / name).lexically_normal();
}

bool is_inside(const fs::path& target, const fs::path& base) {
  auto [base_end, target_at] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  // The whole base must match and something must remain, so the base itself does not count as
  // inside.
  return base_end == base.end() && target_at != target.end();
}

}  // namespace quorvale
