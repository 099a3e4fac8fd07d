/*
 * Ties a directory made by mkdtemp to one object's lifetime.
 */
#include "testing/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quorvale::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-test-XXXXXX").string();
  // mkdtemp replaces the X's within pattern itself.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // An exception leaving the destructor would terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quorvale::testing
