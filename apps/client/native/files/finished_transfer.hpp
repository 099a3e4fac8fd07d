#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "files/transfer_folder.hpp"

namespace quorvale {

struct SavedFile {
  std::filesystem::path path;  // resolved, in the desktop folder
  std::string name;
};

// Saves a transfer whose chunks are all held: flushes it and moves it into
// the desktop folder (made when missing) under its offered name made safe,
// or a numbered form of it, never replacing a file. Errors: those of
// TransferFolder::read, "transfer incomplete: {held} of {total} chunks",
// "could not determine desktop directory", "failed to sync file: {error}",
// "failed to create dirs: {error}", "failed to canonicalize base dir:
// {error}", and those of move_to_unique_name.
Result<SavedFile> finish_transfer(const TransferFolder& folder, const std::string& id);

// The file a finished transfer was saved as, resolved to a regular file
// inside the desktop folder: a name that was moved away, replaced by a link
// leading out, or became a folder, is refused. Errors: those of
// TransferFolder::finished, "could not determine desktop directory",
// "saved file not available: {id}".
Result<std::filesystem::path> finished_transfer_file(const TransferFolder& folder, const std::string& id);

}  // namespace quorvale
