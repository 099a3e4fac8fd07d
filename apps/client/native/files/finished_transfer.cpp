/*
 * Moves a completed transfer from its holding folder into the desktop folder, and later finds the
 * saved file again from the name noted for it. Saving runs in a fixed order: check the chunks,
 * flush the data, move the file, then record the name. The later lookup does not rely on that note
 * alone but checks again where the name leads, as both the note and the desktop may have changed
 * since.
 */
#include "files/finished_transfer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/atomic_write.hpp"
#include "core/diagnostics.hpp"
#include "files/confined_path.hpp"
#include "files/desktop_dir.hpp"
#include "files/posix_fd.hpp"
#include "files/received_name.hpp"
#include "files/unique_move.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// fsync works on a read-only descriptor, and O_NOFOLLOW makes the open fail when the last
// component is a link.
Status sync_file(const fs::path& path) {
  FdCloser file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0 || fsync(file.fd) != 0) return fail("failed to sync file: " + os_error());
  return {};
}

// Saving may create the folder, while a lookup passes false so that it leaves the disk unchanged.
Result<fs::path> canonical_desktop(bool create) {
  auto desktop = desktop_dir();
  if (!desktop) return fail("could not determine desktop directory");
  std::error_code ec;
  if (create) {
    fs::create_directories(*desktop, ec);
    if (ec) return fail("failed to create dirs: " + ec.message());
  }
  fs::path base = fs::canonical(*desktop, ec);
  if (ec) return fail("failed to canonicalize base dir: " + ec.message());
  return base;
}

// Without this check a noted name such as "sub/x.png" could reach a file in a subfolder, which
// is_inside alone would accept.
bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

Result<SavedFile> finish_transfer(const TransferFolder& folder, const std::string& id) {
  auto state = folder.read(id);
  if (!state) return state.take_error();
  // Tested before anything is created, so an incomplete transfer does not make the desktop folder.
  if (state->chunks.held != state->chunks.total) {
    return fail("transfer incomplete: " + std::to_string(state->chunks.held) + " of " +
                std::to_string(state->chunks.total) + " chunks");
  }
  // Flushed before the move, so the file does not appear under its final name with data still
  // unwritten.
  if (auto synced = sync_file(folder.part_path(id)); !synced) return synced.take_error();
  auto base = canonical_desktop(true);
  if (!base) return base.take_error();

  auto name = move_to_unique_name(folder.part_path(id), *base, safe_received_name(state->offer.file_name));
  if (!name) return name.take_error();
  sync_directory(*base);
  // The file is saved either way; without the note only its preview is lost.
  if (auto noted = folder.record_done(*state, *name); !noted)
    diagnostics() << "[files] " << noted.error().message << std::endl;
  return SavedFile{*base / *name, *name};
}

Result<fs::path> finished_transfer_file(const TransferFolder& folder, const std::string& id) {
  auto note = folder.finished(id);
  if (!note) return note.take_error();
  const std::string& name = note->saved_name;
  auto base = canonical_desktop(false);
  if (!base) return base.take_error();
  std::error_code ec;
  // A refused name gives an empty path, which the next test treats like a failed lookup. canonical
  // follows links, so the checks after it apply to the file a link leads to.
  fs::path target = is_single_name(name) ? fs::canonical(*base / name, ec) : fs::path();
  if (target.empty() || ec || !is_inside(target, *base) || !fs::is_regular_file(target, ec)) {
    return fail("saved file not available: " + id);
  }
  return target;
}

}  // namespace quorvale
