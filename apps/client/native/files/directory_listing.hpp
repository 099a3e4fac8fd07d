#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quorvale {

struct FileEntry {
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
  std::string path;
};

// One level of `path`, hidden entries left out, directories first and then
// by lower-cased name. Metadata is the entry's own: a symbolic link is
// neither followed nor reported as a directory.
Result<std::vector<FileEntry>> list_directory_entries(const std::string& path);

}  // namespace quorvale
