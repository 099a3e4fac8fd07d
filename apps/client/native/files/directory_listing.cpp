/*
 * Lists a directory in two passes: it first reads each visible name with its metadata, then sorts
 * the collected entries. An error on any visible entry fails the whole listing, so a caller does
 * not get a partial one.
 */
#include "files/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "files/utf8_text.hpp"

namespace quorvale {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed opendir does not reach closedir.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

Result<FileEntry> read_entry(DIR* dir, const std::string& dir_path, const char* raw_name) {
  struct stat info {};
  // The name is looked up relative to the open directory, so the answer holds even if its path is
  // renamed meanwhile.
  if (fstatat(dirfd(dir), raw_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(std::string("failed to read metadata: ") + std::strerror(errno));
  }
  FileEntry entry;
  entry.name = lossy_utf8(raw_name);
  entry.size = static_cast<std::uint64_t>(info.st_size);
  entry.is_dir = S_ISDIR(info.st_mode);
  // Joined from the raw name and converted afterwards, so the file system's own bytes form the
  // path.
  entry.path = lossy_utf8((std::filesystem::path(dir_path) / raw_name).native());
  return entry;
}

// Keys are computed once per entry instead of in each comparison. A folder "Zoo" precedes a file
// "apple"; names with equal keys keep the order they were read in.
void sort_entries(std::vector<FileEntry>& entries) {
  struct Keyed {
    std::string lower;
    FileEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  // Braced initialisers run left to right, so the key is made before the entry is moved from.
  for (auto& entry : entries) keyed.push_back({lower_utf8(entry.name), std::move(entry)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.lower < b.lower;
  });
  for (size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

}  // namespace

Result<std::vector<FileEntry>> list_directory_entries(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return fail(std::string("failed to read directory: ") + std::strerror(errno));

  std::vector<FileEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* raw = readdir(dir.get());
    if (!raw) {
      if (errno != 0) return fail(std::string("failed to read entry: ") + std::strerror(errno));
      break;
    }
    if (raw->d_name[0] == '.') continue;  // hidden, and "." / ".."
    auto entry = read_entry(dir.get(), path, raw->d_name);
    if (!entry) return entry.take_error();
    entries.push_back(std::move(entry).value());
  }
  sort_entries(entries);
  return entries;
}

}  // namespace quorvale
