#include <cstdint>
#include <string>

#include "bridge/command_table.hpp"
#include "core/app_handle.hpp"
#include "files/base64.hpp"
#include "files/commands.hpp"
#include "files/finished_transfer.hpp"
#include "files/transfer_folder.hpp"

namespace quorvale {
namespace {

// Base64 of one whole chunk; anything longer cannot be one.
constexpr size_t kMaxChunkText = (kTransferChunkBytes + 2) / 3 * 4;

Json counts_json(const ChunkCounts& counts) {
  Json object = Json::object();
  object["totalChunks"] = counts.total;
  object["heldChunks"] = counts.held;
  object["nextChunk"] = counts.next;
  return object;
}

Json state_json(const TransferState& state) {
  Json object = Json::object();
  object["fileId"] = state.id;
  object["fileName"] = state.offer.file_name;
  object["fileSize"] = state.offer.file_size;
  object["peerId"] = state.offer.peer_id;
  object.update(counts_json(state.chunks));
  return object;
}

TransferFolder folder_of(AppHandle& app) { return TransferFolder::in_data_dir(app.data_dir()); }

Result<Json> transfer_begin(AppHandle& app, std::string file_id, std::string file_name, std::uint64_t file_size,
                            std::string peer_id) {
  auto state = folder_of(app).begin(file_id, {std::move(file_name), file_size, std::move(peer_id)});
  if (!state) return state.take_error();
  return state_json(*state);
}

Result<Json> transfer_write_chunk(AppHandle& app, std::string file_id, std::uint64_t chunk_index, std::string data) {
  auto bytes = data.size() <= kMaxChunkText ? from_base64(data) : std::nullopt;
  if (!bytes) return fail("invalid chunk data");
  auto counts = folder_of(app).write_chunk(file_id, chunk_index, *bytes);
  if (!counts) return counts.take_error();
  return counts_json(*counts);
}

Result<Json> transfer_list(AppHandle& app) {
  Json out = Json::array();
  for (const auto& state : folder_of(app).list()) out.push_back(state_json(state));
  return out;
}

Result<Json> transfer_finish(AppHandle& app, std::string file_id) {
  auto saved = finish_transfer(folder_of(app), file_id);
  if (!saved) return saved.take_error();
  Json object = Json::object();
  object["path"] = saved->path.string();
  object["name"] = saved->name;
  return object;
}

Result<Json> transfer_discard(AppHandle& app, std::string file_id) {
  if (auto discarded = folder_of(app).discard(file_id); !discarded) return discarded.take_error();
  return Json(nullptr);
}

}  // namespace

void register_transfer_commands(CommandTable& table) {
  table.add("transfer_begin", {"app", "fileId", "fileName", "fileSize", "peerId"}, &transfer_begin);
  table.add("transfer_write_chunk", {"app", "fileId", "chunkIndex", "data"}, &transfer_write_chunk);
  table.add("transfer_list", {"app"}, &transfer_list);
  table.add("transfer_finish", {"app", "fileId"}, &transfer_finish);
  table.add("transfer_discard", {"app", "fileId"}, &transfer_discard);
}

}  // namespace quorvale
