#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace quorvale {

// Where a write to `path` would land, with every symbolic link and "." or
// ".." resolved: the canonical form of an existing path, otherwise of its
// nearest existing ancestor joined with the missing components, which
// cannot be links because they do not exist yet.
Result<std::filesystem::path> resolve_write_target(const std::filesystem::path& path);

// True when `target` lies strictly below `base` (both resolved), compared
// component by component so "/desk" does not contain "/desktop2".
bool is_inside(const std::filesystem::path& target, const std::filesystem::path& base);

}  // namespace quorvale
