/*
 * Keeps partly received files on disk, so a transfer can go on after a restart. begin makes the
 * full-size data file and the zeroed marks, then writes the meta file that makes the transfer
 * count as started. write_chunks puts bytes at their offsets and sets a mark for each chunk, while
 * read and list rebuild the state from the three files and check them against each other. A
 * transfer ends through discard, or through record_done, whose note finished and list_finished
 * read back. begin, write_chunks, read, discard and finished check the id first, since it becomes
 * part of a path.
 */
#include "files/transfer_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/atomic_write.hpp"
#include "files/posix_fd.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxIdLength = 64;
constexpr size_t kPeerIdLength = 64;
// A meta file is the offer's name (bounded above) and two short fields.
constexpr size_t kMaxMetaBytes = kMaxOfferedNameBytes + 1024;
// A done file adds the saved name, a safe form a few hundred bytes long.
constexpr size_t kMaxDoneBytes = kMaxMetaBytes + 2048;
// Must differ from zero: a new marks file is filled with zero bytes, which count as not held.
constexpr std::uint8_t kHeld = 1;

// Rounds up, so a short tail gets a chunk of its own: 65,536 bytes make 1 chunk, and 65,537 make
// (65,537 + 65,535) / 65,536 = 2.
std::uint64_t chunks_for(std::uint64_t size) { return (size + kTransferChunkBytes - 1) / kTransferChunkBytes; }

bool is_peer_id(std::string_view id) {
  return id.size() == kPeerIdLength && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Error invalid_id() { return fail("invalid transfer id"); }

// Up to `max` bytes of a small file; none when it cannot be opened.
std::optional<std::string> read_small(const fs::path& path, size_t max) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(max + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short file ends the read early and gcount tells how much arrived; without the cut, the text
  // would carry trailing zero bytes into the JSON parser.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// The offer kept in a meta or done file.
std::optional<TransferOffer> offer_of(const nlohmann::json& json) {
  // Text that failed to parse comes in as a discarded value and a missing done file as null;
  // neither is an object, so both end here.
  if (!json.is_object()) return std::nullopt;
  auto name = json.find("fileName");
  auto size = json.find("fileSize");
  auto peer = json.find("peerId");
  // A negative or fractional size is not unsigned to the JSON library, so -1 or 5.5 is refused
  // here instead of being converted below.
  if (name == json.end() || !name->is_string() || size == json.end() || !size->is_number_unsigned() ||
      peer == json.end() || !peer->is_string()) {
    return std::nullopt;
  }
  return TransferOffer{name->get<std::string>(), size->get<std::uint64_t>(), peer->get<std::string>()};
}

nlohmann::json offer_json(const TransferOffer& offer) {
  return {{"fileName", offer.file_name}, {"fileSize", offer.file_size}, {"peerId", offer.peer_id}};
}

ChunkCounts count_held(const std::vector<std::uint8_t>& marks) {
  // next starts at total, meaning no gap found yet, and only the first mark not held moves it.
  // Marks 1, 0, 1 give total 3, held 2, next 1; marks 1, 1 leave next at 2.
  ChunkCounts counts{marks.size(), 0, marks.size()};
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] == kHeld) {
      ++counts.held;
    } else if (counts.next == counts.total) {
      counts.next = i;
    }
  }
  return counts;
}

// The held marks of an open ".held" file, which must have `total` of them.
std::optional<ChunkCounts> read_marks(int fd, std::uint64_t total) {
  struct stat info {};
  // The length check ties the marks to the file size: a marks file cut short or made for another
  // size is refused, not read in part.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != total) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> marks(total);
  if (pread(fd, marks.data(), marks.size(), 0) != static_cast<ssize_t>(marks.size())) return std::nullopt;
  return count_held(marks);
}

// Goes on after a short write from where it stopped, and repeats a call that a signal broke off.
// Bytes written before a failure stay in the file.
bool pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A regular file of exactly `size` bytes, made anew (a leftover of a begin
// that never finished is replaced).
bool create_sized(const fs::path& path, std::uint64_t size) {
  // O_TRUNC drops old contents, so the ftruncate below grows the file from empty and it reads as
  // zeros. Old marks left in place would pass off missing chunks as held. O_NOFOLLOW makes the
  // open fail when the name is a symbolic link.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FdCloser closer{fd};
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Why a chunk cannot be part of a file of `size` bytes; none when it fits.
std::optional<std::string> chunk_misfit(const ChunkBytes& chunk, std::uint64_t size) {
  std::uint64_t total = chunks_for(size);
  // Checked first, because the unsigned subtraction below would wrap around for an index past the
  // end.
  if (chunk.index >= total) {
    return "chunk index out of range: " + std::to_string(chunk.index) + " of " + std::to_string(total);
  }
  // With size 100,000 there are 2 chunks: chunk 0 must have 65,536 bytes and chunk 1 the remaining
  // 34,464. The exact length keeps a chunk from running into its neighbour or growing the file.
  std::uint64_t expected = std::min(kTransferChunkBytes, size - chunk.index * kTransferChunkBytes);
  if (chunk.bytes.size() != expected) {
    return "chunk " + std::to_string(chunk.index) + " has " + std::to_string(chunk.bytes.size()) + " bytes, expected " +
           std::to_string(expected);
  }
  return std::nullopt;
}

Status prepare_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Names of received files and who sent them are the owner's business.
  if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail("failed to create transfer: " + ec.message());
  return {};
}

}  // namespace

bool is_transfer_id(std::string_view id) {
  // No dot is allowed, so the extension added to an id is the only one, and stem() in the listings
  // gives the id back whole.
  return !id.empty() && id.size() <= kMaxIdLength && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

Result<TransferState> TransferFolder::begin(const std::string& id, const TransferOffer& offer) const {
  if (!is_transfer_id(id)) return invalid_id();
  if (!is_peer_id(offer.peer_id)) return fail("invalid peer id");
  if (offer.file_size == 0 || offer.file_size > kMaxTransferBytes) {
    return fail("invalid file size: " + std::to_string(offer.file_size));
  }
  if (offer.file_name.size() > kMaxOfferedNameBytes) return fail("file name too long");
  if (auto ready = prepare_dir(dir_); !ready) return ready.take_error();
  std::error_code ec;
  // The meta file alone decides this: leftover data or marks without it do not block a new begin,
  // which replaces them.
  if (fs::exists(path(id, ".meta"), ec)) return fail("transfer already started: " + id);

  std::uint64_t total = chunks_for(offer.file_size);
  if (!create_sized(part_path(id), offer.file_size) || !create_sized(path(id, ".held"), total)) {
    return fail("failed to create transfer: " + os_error());
  }
  // Written last: only now has the transfer begun.
  auto written =
      write_atomically(path(id, ".meta"), offer_json(offer).dump(), {.owner_only = true, .name_failed_step = false});
  if (!written) return fail("failed to create transfer: " + written.error().message);
  return TransferState{id, offer, {total, 0, 0}};
}

Result<WrittenChunks> TransferFolder::write_chunks(const std::string& id, std::span<const ChunkBytes> chunks) const {
  if (!is_transfer_id(id)) return invalid_id();
  std::error_code ec;
  if (!fs::exists(path(id, ".meta"), ec)) return fail("no such transfer: " + id);
  int part = open(part_path(id).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  FdCloser part_closer{part};
  int held = open(path(id, ".held").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  FdCloser held_closer{held};
  struct stat info {};
  if (part < 0 || held < 0 || fstat(part, &info) != 0 || !S_ISREG(info.st_mode)) return fail("damaged transfer: " + id);

  // The size comes from the data file, as the meta file is only tested for existence here. begin
  // gave the file its full length and chunk_misfit keeps writes inside it, so the length does not
  // change as chunks arrive.
  auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t total = chunks_for(size);
  // Tested before the first write, so marks of the wrong length leave the data untouched.
  if (!read_marks(held, total)) return fail("damaged transfer: " + id);
  WrittenChunks out;
  for (const auto& chunk : chunks) {
    // A misfit costs only that chunk and the loop goes on. A write error below ends the whole
    // call, though chunks already written and marked stay held.
    if (auto misfit = chunk_misfit(chunk, size)) {
      out.rejected.push_back({chunk.index, std::move(*misfit)});
      continue;
    }
    // The mark follows the bytes, so a chunk is never held without them.
    if (!pwrite_all(part, chunk.bytes, chunk.index * kTransferChunkBytes) ||
        !pwrite_all(held, std::span(&kHeld, 1), chunk.index)) {
      return fail("failed to write chunk: " + os_error());
    }
  }
  // Counted from the marks, not from the chunks given: a chunk sent twice sets the same mark again
  // and must not count twice.
  auto counts = read_marks(held, total);
  if (!counts) return fail("damaged transfer: " + id);
  out.counts = *counts;
  return out;
}

Result<TransferState> TransferFolder::read(const std::string& id) const {
  if (!is_transfer_id(id)) return invalid_id();
  auto text = read_small(path(id, ".meta"), kMaxMetaBytes);
  if (!text) return fail("no such transfer: " + id);
  auto offer = offer_of(nlohmann::json::parse(*text, nullptr, false));
  std::error_code ec;
  // symlink_status looks at the name itself, so a link to a regular file counts as damaged too. A
  // half-received file already has the offer's full size; what is still lacking shows only in its
  // marks.
  if (!offer || fs::symlink_status(part_path(id), ec).type() != fs::file_type::regular ||
      fs::file_size(part_path(id), ec) != offer->file_size) {
    return fail("damaged transfer: " + id);
  }
  int held = open(path(id, ".held").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  FdCloser closer{held};
  auto counts = held < 0 ? std::nullopt : read_marks(held, chunks_for(offer->file_size));
  if (!counts) return fail("damaged transfer: " + id);
  return TransferState{id, std::move(*offer), *counts};
}

std::vector<TransferState> TransferFolder::list() const {
  std::vector<TransferState> out;
  std::error_code ec;
  // A folder that cannot be opened, such as one not yet created, sets ec and gives an empty list;
  // an error midway ends the loop with what was found.
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() != ".meta") continue;
    // read checks the stem as an id and the files against each other, so a stray or damaged
    // transfer is left out without an error.
    if (auto state = read(file.stem().string())) out.push_back(std::move(*state));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

Status TransferFolder::discard(const std::string& id) const {
  if (!is_transfer_id(id)) return invalid_id();
  // The meta file first: without it the rest is never read as a transfer.
  for (const char* extension : {".meta", ".held", ".part"}) {
    std::error_code ec;
    // Removing a file that is not there sets no error, so a discard that failed partway can be run
    // again.
    fs::remove(path(id, extension), ec);
    if (ec) return fail("failed to discard transfer: " + ec.message());
  }
  return {};
}

// Does not check state.id, so the state should be one that begin or read returned. The note is
// written before the meta file goes: a stop in between leaves both, not a finished transfer
// without a record.
Status TransferFolder::record_done(const TransferState& state, const std::string& saved_name) const {
  nlohmann::json note = offer_json(state.offer);
  note["savedName"] = saved_name;
  auto written =
      write_atomically(path(state.id, ".done"), note.dump(), {.owner_only = true, .name_failed_step = false});
  if (!written) return fail("failed to record finished transfer: " + written.error().message);
  for (const char* extension : {".meta", ".held"}) {
    std::error_code ec;
    fs::remove(path(state.id, extension), ec);
  }
  return {};
}

Result<FinishedTransfer> TransferFolder::finished(const std::string& id) const {
  if (!is_transfer_id(id)) return invalid_id();
  auto text = read_small(path(id, ".done"), kMaxDoneBytes);
  auto note = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  auto offer = offer_of(note);
  // savedName is looked up only once offer_of has shown the note to be an object.
  auto saved = offer ? note.find("savedName") : note.end();
  if (!offer || saved == note.end() || !saved->is_string()) return fail("no finished transfer: " + id);
  return FinishedTransfer{id, std::move(*offer), saved->get<std::string>()};
}

std::vector<FinishedTransfer> TransferFolder::list_finished(size_t max) const {
  std::vector<std::pair<fs::file_time_type, std::string>> notes;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    std::error_code time_ec;
    auto written = it->last_write_time(time_ec);
    if (file.extension() == ".done" && !time_ec) notes.emplace_back(written, file.stem().string());
  }
  // Pairs compare by time first and then by id, so notes written at the same time come in
  // descending order of id.
  std::sort(notes.begin(), notes.end(), std::greater<>());
  std::vector<FinishedTransfer> out;
  for (const auto& [written, id] : notes) {
    // Only notes that could be read count towards max, so an older one takes the place of a broken
    // one. A max of 0 gives an empty list.
    if (out.size() == max) break;
    if (auto note = finished(id)) out.push_back(std::move(*note));
  }
  return out;
}

}  // namespace quorvale
