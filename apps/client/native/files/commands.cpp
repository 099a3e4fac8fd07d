/*
 * Answers the file commands by handing each one to a helper and wrapping the outcome as JSON; a
 * helper's error goes back to the caller unchanged. No handler keeps state between calls, so a
 * chunked read names its path and offset anew each time. Only save_file writes, and it resolves
 * and checks the target before it touches the disk.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bridge/command_table.hpp"
#include "core/atomic_write.hpp"
#include "files/base64.hpp"
#include "files/chunk_reader.hpp"
#include "files/commands.hpp"
#include "files/confined_path.hpp"
#include "files/desktop_dir.hpp"
#include "files/directory_listing.hpp"
#include "files/utf8_text.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDesktop = "could not determine desktop directory";

// JSON text has to be UTF-8, which holds here because the listing has already converted the name
// and the path.
Json entry_json(const FileEntry& entry) {
  Json object = Json::object();
  object["name"] = entry.name;
  object["size"] = entry.size;
  object["is_dir"] = entry.is_dir;
  object["path"] = entry.path;
  return object;
}

Result<Json> list_directory(std::string path) {
  auto entries = list_directory_entries(path);
  if (!entries) return entries.take_error();
  Json out = Json::array();
  for (const auto& entry : *entries) out.push_back(entry_json(entry));
  return out;
}

Result<Json> read_file_chunk(std::string path, std::uint64_t offset, std::uint64_t length) {
  auto bytes = read_chunk(path, offset, length);
  if (!bytes) return bytes.take_error();
  // Base64 grows the answer by a third: 65,536 bytes become 87,384 characters. A read at or past
  // the end of the file answers an empty string, not an error.
  return Json(to_base64(*bytes));
}

// The same read as read_file_chunk, answered as bytes: over the page's
// socket they travel as they are, with no base64 to make or undo.
Result<Json> read_file_bytes(std::string path, std::uint64_t offset, std::uint64_t length) {
  auto bytes = read_chunk(path, offset, length);
  if (!bytes) return bytes.take_error();
  return Json::binary(std::move(bytes).value());
}

Result<Json> get_downloads_dir() {
  auto dir = desktop_dir();
  if (!dir) return fail(kNoDesktop);
  return Json(lossy_utf8(dir->native()));
}

Result<Json> save_file(std::string path, std::vector<std::uint8_t> data) {
  auto base_dir = desktop_dir();
  if (!base_dir) return fail(kNoDesktop);
  std::error_code ec;
  // canonical needs an existing folder, so a missing desktop folder fails the save here instead of
  // being created. It also resolves links in the base, which is_inside relies on because it only
  // compares components.
  fs::path base = fs::canonical(*base_dir, ec);
  if (ec) return fail("failed to canonicalize base dir: " + ec.message());

  // With a base of /h/Desktop, the path /h/Desktop/../x resolves to /h/x and is refused below.
  auto target = resolve_write_target(path);
  if (!target) return target.take_error();
  // Checked before anything is created, so a refused path leaves no trace.
  if (!is_inside(*target, base)) return fail("path escapes allowed directory: " + lossy_utf8(target->native()));

  fs::create_directories(target->parent_path(), ec);
  if (ec) return fail("failed to create dirs: " + ec.message());
  if (auto written = write_atomically(*target, data); !written) return written.take_error();
  return Json(nullptr);
}

}  // namespace

// The argument names stand in the order of the handler's parameters; keep both in step when
// changing either.
void register_file_commands(CommandTable& table) {
  table.add("list_directory", {"path"}, &list_directory);
  table.add("read_file_chunk", {"path", "offset", "length"}, &read_file_chunk);
  table.add("read_file_bytes", {"path", "offset", "length"}, &read_file_bytes);
  table.add("get_downloads_dir", {}, &get_downloads_dir);
  table.add("save_file", {"path", "data"}, &save_file);
}

}  // namespace quorvale
