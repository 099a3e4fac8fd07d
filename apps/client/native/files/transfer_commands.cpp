#include <cstdint>
#include <string>
#include <vector>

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
// Chunks per write: 2 MiB of file in one request, far below the bridge's
// frame limit, and few enough that one write never holds the host long.
constexpr size_t kMaxChunksPerWrite = 32;
// Finished transfers listed for the page, newest first; older ones show as
// offers only.
constexpr size_t kMaxFinishedListed = 500;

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

Json written_json(const WrittenChunks& written) {
  Json object = counts_json(written.counts);
  Json rejected = Json::array();
  for (const auto& rejection : written.rejected) {
    rejected.push_back(Json{{"chunkIndex", rejection.index}, {"error", rejection.error}});
  }
  object["rejected"] = std::move(rejected);
  return object;
}

// Chunks first_chunk, first_chunk + 1, … as base64; a chunk that is not
// valid base64 or does not fit the file is named under "rejected" and the
// others are written.
Result<Json> transfer_write_chunks(AppHandle& app, std::string file_id, std::uint64_t first_chunk,
                                   std::vector<std::string> data) {
  if (data.empty() || data.size() > kMaxChunksPerWrite)
    return fail("invalid chunk count: " + std::to_string(data.size()));
  // Reserved up front: the chunks below point into it.
  std::vector<std::vector<std::uint8_t>> decoded;
  decoded.reserve(data.size());
  std::vector<ChunkBytes> chunks;
  std::vector<ChunkRejection> undecoded;
  for (size_t i = 0; i < data.size(); ++i) {
    auto bytes = data[i].size() <= kMaxChunkText ? from_base64(data[i]) : std::nullopt;
    if (bytes) {
      decoded.push_back(std::move(*bytes));
      chunks.push_back({first_chunk + i, decoded.back()});
    } else {
      undecoded.push_back({first_chunk + i, "invalid chunk data"});
    }
  }
  auto written = folder_of(app).write_chunks(file_id, chunks);
  if (!written) return written.take_error();
  written->rejected.insert(written->rejected.end(), undecoded.begin(), undecoded.end());
  return written_json(*written);
}

// The same write with the chunks as bytes, one after another in `data`
// (the bytes of a binary bridge frame), `chunk_sizes` saying where each
// ends. Sizes that do not add up to the data refuse the whole write, since
// no chunk's bounds could be trusted; a chunk that does not fit the file is
// named under "rejected".
Result<Json> transfer_write_chunk_bytes(AppHandle& app, std::string file_id, std::uint64_t first_chunk,
                                        std::vector<std::uint64_t> chunk_sizes, std::vector<std::uint8_t> data) {
  if (chunk_sizes.empty() || chunk_sizes.size() > kMaxChunksPerWrite)
    return fail("invalid chunk count: " + std::to_string(chunk_sizes.size()));
  std::vector<ChunkBytes> chunks;
  std::uint64_t offset = 0;
  for (size_t i = 0; i < chunk_sizes.size(); ++i) {
    // Each size is checked before it is added, so the sum cannot wrap.
    if (chunk_sizes[i] > data.size() - offset) break;
    chunks.push_back({first_chunk + i, std::span(data).subspan(offset, chunk_sizes[i])});
    offset += chunk_sizes[i];
  }
  if (chunks.size() != chunk_sizes.size() || offset != data.size()) {
    return fail("chunk sizes do not match the " + std::to_string(data.size()) + " bytes of data");
  }
  auto written = folder_of(app).write_chunks(file_id, chunks);
  if (!written) return written.take_error();
  return written_json(*written);
}

Result<Json> transfer_list(AppHandle& app) {
  Json out = Json::array();
  for (const auto& state : folder_of(app).list()) out.push_back(state_json(state));
  return out;
}

Result<Json> transfer_list_finished(AppHandle& app) {
  Json out = Json::array();
  for (const auto& note : folder_of(app).list_finished(kMaxFinishedListed)) {
    Json object = Json::object();
    object["fileId"] = note.id;
    object["fileName"] = note.offer.file_name;
    object["fileSize"] = note.offer.file_size;
    object["peerId"] = note.offer.peer_id;
    object["savedName"] = note.saved_name;
    out.push_back(std::move(object));
  }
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
  table.add("transfer_write_chunks", {"app", "fileId", "firstChunk", "data"}, &transfer_write_chunks);
  table.add("transfer_write_chunk_bytes", {"app", "fileId", "firstChunk", "chunkSizes", "data"},
            &transfer_write_chunk_bytes);
  table.add("transfer_list", {"app"}, &transfer_list);
  table.add("transfer_list_finished", {"app"}, &transfer_list_finished);
  table.add("transfer_finish", {"app", "fileId"}, &transfer_finish);
  table.add("transfer_discard", {"app", "fileId"}, &transfer_discard);
}

}  // namespace quorvale
