#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quorvale {

// Received files travel in chunks of this size; only the last may be shorter.
inline constexpr std::uint64_t kTransferChunkBytes = 65'536;
// The largest file a peer may send (200 MiB, 3200 chunks).
inline constexpr std::uint64_t kMaxTransferBytes = 209'715'200;
// Offered names are kept as given for the resume request; this bounds them.
inline constexpr size_t kMaxOfferedNameBytes = 4096;

// Letters, digits and "-" only (ULIDs and UUIDs), so an id never makes a path.
bool is_transfer_id(std::string_view id);

struct TransferOffer {
  std::string file_name;  // as the peer offered it; made safe only when saved
  std::uint64_t file_size = 0;
  std::string peer_id;
};

struct ChunkCounts {
  std::uint64_t total = 0;
  std::uint64_t held = 0;
  std::uint64_t next = 0;  // the first chunk not held; `total` when all are
};

struct TransferState {
  std::string id;
  TransferOffer offer;
  ChunkCounts chunks;
};

// One chunk's bytes for write_chunks, held by the caller.
struct ChunkBytes {
  std::uint64_t index = 0;
  std::span<const std::uint8_t> bytes;
};

struct ChunkRejection {
  std::uint64_t index = 0;
  std::string error;
};

struct WrittenChunks {
  ChunkCounts counts;
  std::vector<ChunkRejection> rejected;
};

// A received file saved into the desktop folder, as noted afterwards.
struct FinishedTransfer {
  std::string id;
  TransferOffer offer;
  std::string saved_name;  // unchecked: whoever opens it confines it again
};

// The files being received, under <data dir>/transfers, three per transfer:
// "{id}.part" holds the file at its full size, each chunk at its own offset,
// so chunks may come in any order and more than once; "{id}.held" has one
// byte per chunk, set once the chunk's bytes are written; "{id}.meta" (JSON,
// written last and atomically, so a transfer without it never began) keeps
// the offer. Nothing is flushed per chunk: a chunk is marked held only after
// its bytes were written, which is what a restart of the app reads back.
// After saving, "{id}.done" (JSON) keeps the offer and the name of the file
// in the desktop folder, so the app can show it finished after a restart.
class TransferFolder {
 public:
  explicit TransferFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  static TransferFolder in_data_dir(const std::filesystem::path& data_dir) {
    return TransferFolder(data_dir / "transfers");
  }

  // Errors: "invalid transfer id", "invalid peer id", "invalid file size:
  // {size}", "file name too long", "transfer already started: {id}",
  // "failed to create transfer: {error}".
  Result<TransferState> begin(const std::string& id, const TransferOffer& offer) const;

  // Writes the chunks given, each at its own offset. A chunk that does not
  // fit the file is left out and named in `rejected` ("chunk index out of
  // range: {index} of {total}", "chunk {index} has {n} bytes, expected
  // {m}"); the others are written. Errors: "invalid transfer id", "no such
  // transfer: {id}", "damaged transfer: {id}", "failed to write chunk:
  // {error}".
  Result<WrittenChunks> write_chunks(const std::string& id, std::span<const ChunkBytes> chunks) const;

  // Errors: "invalid transfer id", "no such transfer: {id}", "damaged
  // transfer: {id}".
  Result<TransferState> read(const std::string& id) const;

  // Every transfer that began and is whole, by id.
  std::vector<TransferState> list() const;

  // Removes a transfer's files; an unknown id is no error. Errors: "invalid
  // transfer id", "failed to discard transfer: {error}".
  Status discard(const std::string& id) const;

  // Notes the offer of a finished transfer and the name it was saved under,
  // then removes its other files. Errors: "failed to record finished
  // transfer: {error}".
  Status record_done(const TransferState& state, const std::string& saved_name) const;
  // The note of a finished transfer. Errors: "invalid transfer id", "no
  // finished transfer: {id}".
  Result<FinishedTransfer> finished(const std::string& id) const;
  // The notes of the `max` transfers finished last, newest first.
  std::vector<FinishedTransfer> list_finished(size_t max) const;

  std::filesystem::path part_path(const std::string& id) const { return dir_ / (id + ".part"); }

 private:
  std::filesystem::path path(const std::string& id, const char* extension) const { return dir_ / (id + extension); }

  std::filesystem::path dir_;
};

}  // namespace quorvale
