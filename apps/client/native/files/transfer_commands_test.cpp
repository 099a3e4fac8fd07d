/*
 * Takes received files from the first announcement to the saved copy, using the transfer commands
 * as the page would call them. A transfer is begun with its name, size and peer, filled with
 * chunks in any order, then finished into the desktop folder or discarded. Its state lives in
 * files under the data directory, so the tests can start a second host on the same folder, damage
 * those files, or look at what remains. Two kinds of refusal are kept apart: a bad chunk is
 * reported beside the good ones, while a bad request fails as a whole.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/base64.hpp"
#include "files/file_test_support.hpp"
#include "files/transfer_folder.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// A peer id that transfer_begin accepts; the short "zz" is refused in RefusesBadBeginnings.
const std::string kPeer(64, 'b');
constexpr std::uint64_t kChunk = kTransferChunkBytes;

// Bytes that differ from chunk to chunk, so a chunk written at the wrong
// offset shows.
std::string content_of(size_t size) {
  std::string out(size, '\0');
  // The first byte of chunk 0 is 0 and that of chunk 1 is (458752 + 1) % 251 = 176.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / kChunk) % 251);
  return out;
}

std::string chunk_text(const std::string& content, std::uint64_t index) {
  // substr stops at the end of the content, which gives the last chunk its short size. An index
  // past the end makes it throw, so out-of-range cases borrow the text of another chunk.
  std::string piece = content.substr(index * kChunk, kChunk);
  return to_base64(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
}

class TransferCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(home_.desktop()); }

  Json begin(const std::string& id, const std::string& name, std::uint64_t size) {
    return host_.ok("transfer_begin", {{"fileId", id}, {"fileName", name}, {"fileSize", size}, {"peerId", kPeer}});
  }
  // The entries of `data` are numbered upwards from `first`, so a single entry is simply chunk
  // `first`.
  static Json chunks_args(const std::string& id, std::uint64_t first, const std::vector<std::string>& data) {
    return {{"fileId", id}, {"firstChunk", first}, {"data", data}};
  }
  // Writes one chunk, which must be taken; gives the counts.
  Json write(const std::string& id, std::uint64_t index, const std::string& data) {
    Json answer = host_.ok("transfer_write_chunks", chunks_args(id, index, {data}));
    EXPECT_EQ(answer["rejected"], Json::array()) << "chunk " << index;
    // Dropped so that callers can compare the rest with the three counts alone.
    answer.erase("rejected");
    return answer;
  }
  // For requests refused as a whole, such as an unknown transfer. A chunk refused by itself still
  // gets a successful answer and is read with rejection().
  std::string write_error(const std::string& id, std::uint64_t index, const std::string& data) {
    return host_.error("transfer_write_chunks", chunks_args(id, index, {data}));
  }
  // Why the host left out the one chunk written.
  std::string rejection(const std::string& id, std::uint64_t index, const std::string& data) {
    Json rejected = host_.ok("transfer_write_chunks", chunks_args(id, index, {data}))["rejected"];
    // With any other number of rejections the whole array is returned, so a chunk taken by mistake
    // shows as "[]" in the failed comparison.
    return rejected.size() == 1 ? rejected[0]["error"].get<std::string>() : rejected.dump();
  }
  // Begins a transfer of `content` and writes the chunks given.
  void receive(const std::string& id, const std::string& name, const std::string& content,
               std::initializer_list<std::uint64_t> chunks) {
    // The size announced is that of the content, and an empty chunk list leaves the transfer begun
    // with nothing held.
    begin(id, name, content.size());
    for (auto index : chunks) write(id, index, chunk_text(content, index));
  }
  Json finish(const std::string& id) { return host_.ok("transfer_finish", {{"fileId", id}}); }
  fs::path transfers() const { return home_.data_dir() / "transfers"; }

  TestHome home_;
  FileCommandHost host_;
};

TEST_F(TransferCommandsTest, ChunksInAnyOrderAndRepeatedMakeTheWholeFile) {
  // Three full chunks and one of 100 bytes: 3 * 65536 + 100 = 196708, four chunks in all.
  std::string content = content_of(3 * kChunk + 100);
  Json started = begin("01HZX3K5V6W7X8Y9Z0ABCDEFGH", "notes.bin", content.size());
  EXPECT_EQ(started, Json::parse(R"({"fileId":"01HZX3K5V6W7X8Y9Z0ABCDEFGH","fileName":"notes.bin","fileSize":196708,
      "peerId":")" + kPeer + R"(","totalChunks":4,"heldChunks":0,"nextChunk":0})"));

  // nextChunk is the lowest chunk still missing, not the one after the last write. Chunk 3 alone
  // leaves it at 0, and writing chunk 1 last moves it from 1 to 4, the total. Repeating a chunk
  // changes neither count.
  struct Step {
    std::uint64_t index;
    int held;
    int next;
  } steps[] = {{3, 1, 0}, {0, 2, 1}, {0, 2, 1}, {2, 3, 1}, {1, 4, 4}, {1, 4, 4}};
  for (const auto& step : steps) {
    Json counts = write("01HZX3K5V6W7X8Y9Z0ABCDEFGH", step.index, chunk_text(content, step.index));
    EXPECT_EQ(counts, (Json{{"totalChunks", 4}, {"heldChunks", step.held}, {"nextChunk", step.next}}))
        << "after chunk " << step.index;
  }
  Json saved = finish("01HZX3K5V6W7X8Y9Z0ABCDEFGH");
  // The answer gives the resolved path, so the expected one is made canonical too.
  fs::path expected = fs::canonical(home_.desktop()) / "notes.bin";
  EXPECT_EQ(saved, (Json{{"path", expected.string()}, {"name", "notes.bin"}}));
  EXPECT_EQ(read_file(expected), content);
  // Only the note of where it went stays behind.
  EXPECT_EQ(tree_of(transfers()), std::set<std::string>{"01HZX3K5V6W7X8Y9Z0ABCDEFGH.done"});
  EXPECT_EQ(host_.ok("transfer_list"), Json::array());
}

// What a restarted app shows of files received earlier: newest first, a
// bounded list, damaged notes left out.
TEST_F(TransferCommandsTest, FinishedTransfersAreListedAfterARestart) {
  // Two chunks, 65536 + 9 = 65545 bytes, the size expected in the list below.
  std::string content = content_of(kChunk + 9);
  write_file(home_.desktop() / "shot.png", "the user's own");
  // The name is already taken on the desktop, so this one is saved as "shot (1).png" while its
  // note keeps the offered name.
  receive("f1", "shot.png", content, {0, 1});
  finish("f1");
  // The note keeps the offered name unchanged, "../" included; the name it was saved under is
  // listed separately.
  receive("f2", "../notes.txt", content, {0, 1});
  finish("f2");
  // Neither this unfinished transfer nor the damaged note after it may appear in the list.
  receive("open", "half.bin", content, {0});
  write_file(transfers() / "junk.done", "shot.png");
  // Notes written in the same instant still list newest first.
  fs::last_write_time(transfers() / "f1.done", fs::last_write_time(transfers() / "f2.done") - std::chrono::seconds(5));

  // A new host has seen none of the commands above, so what it lists must come from the notes on
  // disk.
  FileCommandHost restarted;
  EXPECT_EQ(restarted.ok("transfer_list_finished"), Json::parse(R"([
      {"fileId":"f2","fileName":"../notes.txt","fileSize":65545,"peerId":")" +
                                                                kPeer + R"(","savedName":"notes.txt"},
      {"fileId":"f1","fileName":"shot.png","fileSize":65545,"peerId":")" +
                                                                kPeer + R"(","savedName":"shot (1).png"}])"));
}

TEST_F(TransferCommandsTest, ARestartedHostReadsBackWhatIsHeld) {
  std::string content = content_of(5 * kChunk);
  // Chunk 2 is the gap: three chunks are held, and the next one wanted is 2 although 3 is already
  // there.
  receive("a1", "movie.mkv", content, {0, 1, 3});
  {
    // Shares the data directory with host_ and must carry on from the files alone, through to the
    // finished copy.
    FileCommandHost restarted;
    Json listed = restarted.ok("transfer_list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["fileName"], "movie.mkv");
    EXPECT_EQ(listed[0]["peerId"], kPeer);
    EXPECT_EQ(listed[0]["heldChunks"], 3);
    EXPECT_EQ(listed[0]["nextChunk"], 2);
    for (std::uint64_t index : {2, 4})
      restarted.ok("transfer_write_chunks", chunks_args("a1", index, {chunk_text(content, index)}));
    restarted.ok("transfer_finish", {{"fileId", "a1"}});
  }
  EXPECT_EQ(read_file(home_.desktop() / "movie.mkv"), content);
}

TEST_F(TransferCommandsTest, ListingSkipsTransfersThatNeverBeganOrAreDamaged) {
  std::string content = content_of(2 * kChunk);
  receive("whole", "a.bin", content, {0});
  receive("cut", "b.bin", content, {0});
  receive("unbegun", "c.bin", content, {});
  // Too short to describe two chunks. The transfer disappears from the list, but a write to it is
  // answered as damaged, not as unknown.
  fs::resize_file(transfers() / "cut.held", 1);
  // Without its .meta file a transfer counts as never begun, even though its other files are still
  // there.
  fs::remove(transfers() / "unbegun.meta");
  // Taking ".meta" off this name leaves "." as the id, which must not be listed as a transfer.
  write_file(transfers() / "..meta", "{}");
  write_file(transfers() / "junk.meta", "not json");

  Json listed = host_.ok("transfer_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["fileId"], "whole");
  EXPECT_EQ(write_error("cut", 1, chunk_text(content, 1)), "damaged transfer: cut");
  EXPECT_EQ(write_error("unbegun", 1, chunk_text(content, 1)), "no such transfer: unbegun");
}

TEST_F(TransferCommandsTest, RefusesBadChunks) {
  // Three chunks, the last of 10 bytes, so a chunk can be wrong by being too short or too long for
  // its place.
  std::string content = content_of(2 * kChunk + 10);
  receive("t1", "a.bin", content, {});
  std::string full = chunk_text(content, 0);
  // A full chunk is 87,384 characters of Base64. Without its first character the length is no
  // longer a multiple of four; with "AAAA" added it is 87,388, over the limit, and is refused
  // before decoding.
  struct Case {
    std::uint64_t index;
    std::string data;
    std::string expected;
  } chunk_cases[] = {
      {3, full, "chunk index out of range: 3 of 3"},
      {1, chunk_text(content, 2), "chunk 1 has 10 bytes, expected 65536"},
      {2, full, "chunk 2 has 65536 bytes, expected 10"},
      {0, "not base64!", "invalid chunk data"},
      {0, full.substr(1), "invalid chunk data"},
      {0, full + "AAAA", "invalid chunk data"},
  };
  for (const auto& c : chunk_cases) EXPECT_EQ(rejection("t1", c.index, c.data), c.expected) << c.index;
  // These refuse the whole request. Ids become file names in the transfers folder, so a slash, a
  // dot, an empty id or one of 65 characters is turned down before any file is looked up.
  struct TransferCase {
    std::string id;
    std::string expected;
  } transfer_cases[] = {
      {"nope", "no such transfer: nope"},
      {"../t1", "invalid transfer id"},
      {"t1.part", "invalid transfer id"},
      {"", "invalid transfer id"},
      {std::string(65, 'a'), "invalid transfer id"},
  };
  for (const auto& c : transfer_cases) EXPECT_EQ(write_error(c.id, 0, full), c.expected) << c.id;
  // One request carries 1 to 32 chunks, so both 0 and 33 are refused.
  EXPECT_EQ(host_.error("transfer_write_chunks", chunks_args("t1", 0, {})), "invalid chunk count: 0");
  EXPECT_EQ(host_.error("transfer_write_chunks", chunks_args("t1", 0, std::vector<std::string>(33, full))),
            "invalid chunk count: 33");
  // None of the refusals above may have marked a chunk as held.
  EXPECT_EQ(host_.ok("transfer_list")[0]["heldChunks"], 0);
}

// One write carries consecutive chunks; a bad one among them is left out
// by itself, so a resume asks for exactly that one again.
TEST_F(TransferCommandsTest, ABatchKeepsItsGoodChunks) {
  std::string content = content_of(4 * kChunk + 3);
  begin("b1", "batch.bin", content.size());
  // Five entries for chunks 0 to 4. The third is not Base64, and the fifth is a full chunk where 3
  // bytes belong. Chunk 4 is listed before chunk 2 because entries that could not be decoded are
  // added after the ones the folder refused.
  Json answer = host_.ok("transfer_write_chunks", chunks_args("b1", 0,
                                                              {chunk_text(content, 0), chunk_text(content, 1), "bad!",
                                                               chunk_text(content, 3), chunk_text(content, 0)}));
  EXPECT_EQ(answer, Json::parse(R"({"totalChunks":5,"heldChunks":3,"nextChunk":2,"rejected":[
      {"chunkIndex":4,"error":"chunk 4 has 65536 bytes, expected 3"},{"chunkIndex":2,"error":"invalid chunk data"}]})"));
  // The two rejected chunks can be sent again on their own, and the file is then complete.
  write("b1", 2, chunk_text(content, 2));
  write("b1", 4, chunk_text(content, 4));
  finish("b1");
  EXPECT_EQ(read_file(home_.desktop() / "batch.bin"), content);
}

// The chunks as one run of bytes with their sizes, as a binary bridge frame
// carries them.
Json byte_chunks_args(const std::string& id, std::uint64_t first, const std::vector<std::uint64_t>& sizes,
                      const std::string& bytes) {
  // Json::binary makes a binary value; the plain vector of bytes would become an array of numbers,
  // which is the other accepted form.
  return {{"fileId", id},
          {"firstChunk", first},
          {"chunkSizes", sizes},
          {"data", Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end()))}};
}

TEST_F(TransferCommandsTest, ChunksGivenAsBytesMakeTheSameFile) {
  // Four full chunks and a last one of 3 bytes.
  std::string content = content_of(4 * kChunk + 3);
  begin("y1", "bytes.bin", content.size());
  // Chunks 2 and 3, a bad size for chunk 4 (left out alone), then 0 and 1
  // and 4 with the last chunk's short size.
  Json answer = host_.ok("transfer_write_chunk_bytes",
                         byte_chunks_args("y1", 2, {kChunk, kChunk, 2}, content.substr(2 * kChunk, 2 * kChunk + 2)));
  EXPECT_EQ(answer, Json::parse(R"({"totalChunks":5,"heldChunks":2,"nextChunk":0,"rejected":[
      {"chunkIndex":4,"error":"chunk 4 has 2 bytes, expected 3"}]})"));
  answer = host_.ok("transfer_write_chunk_bytes",
                    byte_chunks_args("y1", 0, {kChunk, kChunk}, content.substr(0, 2 * kChunk)));
  // Chunks 2 and 3 were already held, so filling 0 and 1 moves the next wanted chunk straight to
  // 4.
  EXPECT_EQ(answer["nextChunk"], 4);
  // The JSON byte-array form of the same argument is taken too.
  Json last = byte_chunks_args("y1", 4, {3}, "");
  std::string tail = content.substr(4 * kChunk);
  // Replaces the empty binary value from the helper with an array of three numbers, matching the
  // one size given.
  last["data"] = std::vector<std::uint8_t>(tail.begin(), tail.end());
  EXPECT_EQ(host_.ok("transfer_write_chunk_bytes", last)["heldChunks"], 5);
  finish("y1");
  EXPECT_EQ(read_file(home_.desktop() / "bytes.bin"), content);
}

// Sizes that do not describe the data refuse the whole write: no chunk's
// bounds could be trusted, so nothing is written.
TEST_F(TransferCommandsTest, RefusesByteChunksWhoseSizesDoNotFitTheData) {
  std::string content = content_of(3 * kChunk);
  begin("z1", "sizes.bin", content.size());
  std::string two = content.substr(0, 2 * kChunk);
  // The largest 64-bit value. In the wrapping case 65536 + (2^64 - 1) + 65537 comes to 131072
  // modulo 2^64, exactly the size of the data, so a check of the sum alone would pass. Comparing
  // each size with the bytes still left stops at the second one.
  const std::uint64_t huge = ~std::uint64_t{0};
  struct Case {
    const char* what;
    std::string id;
    std::vector<std::uint64_t> sizes;
    std::string data;
    std::string expected;
  } cases[] = {
      {"no sizes", "z1", {}, two, "invalid chunk count: 0"},
      {"too many sizes", "z1", std::vector<std::uint64_t>(33, 1), content.substr(0, 33), "invalid chunk count: 33"},
      {"sizes short of the data", "z1", {kChunk}, two, "chunk sizes do not match the 131072 bytes of data"},
      {"sizes beyond the data",
       "z1",
       {kChunk, kChunk, kChunk},
       two,
       "chunk sizes do not match the 131072 bytes of data"},
      {"a size that would wrap the sum",
       "z1",
       {kChunk, huge, kChunk + 1},
       two,
       "chunk sizes do not match the 131072 bytes of data"},
      {"no data", "z1", {kChunk}, "", "chunk sizes do not match the 0 bytes of data"},
      {"an unknown transfer", "nope", {kChunk}, content.substr(0, kChunk), "no such transfer: nope"},
      {"an id that makes a path", "../z1", {kChunk}, content.substr(0, kChunk), "invalid transfer id"},
  };
  // Sizes are checked before the transfer is looked up, so the two cases with a bad id carry sizes
  // that match their data.
  for (const auto& c : cases) {
    EXPECT_EQ(host_.error("transfer_write_chunk_bytes", byte_chunks_args(c.id, 0, c.sizes, c.data)), c.expected)
        << c.what;
  }
  // Base64 text is not taken as bytes here. Searching backwards from position 0 can match at the
  // start alone, so this checks the prefix and leaves the detail after it free.
  EXPECT_EQ(host_
                .error("transfer_write_chunk_bytes",
                       {{"fileId", "z1"}, {"firstChunk", 0}, {"chunkSizes", {1}}, {"data", "AAAA"}})
                .rfind("invalid args `data` for command `transfer_write_chunk_bytes`: ", 0),
            0u);
  EXPECT_EQ(host_.ok("transfer_list")[0]["heldChunks"], 0);
}

TEST_F(TransferCommandsTest, RefusesBadBeginnings) {
  // Stays begun throughout, for the case that starts the same id twice.
  begin("taken", "a.bin", 10);
  // Each case spoils one argument. The size limit is 209,715,200 bytes, so one byte more is
  // refused, as is an empty file.
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {{{"fileId", "x/y"}, {"fileName", "a"}, {"fileSize", 1}, {"peerId", kPeer}}, "invalid transfer id"},
      {{{"fileId", "ok"}, {"fileName", "a"}, {"fileSize", 1}, {"peerId", "zz"}}, "invalid peer id"},
      {{{"fileId", "ok"}, {"fileName", "a"}, {"fileSize", 0}, {"peerId", kPeer}}, "invalid file size: 0"},
      {{{"fileId", "ok"}, {"fileName", "a"}, {"fileSize", kMaxTransferBytes + 1}, {"peerId", kPeer}},
       "invalid file size: 209715201"},
      {{{"fileId", "ok"}, {"fileName", std::string(kMaxOfferedNameBytes + 1, 'n')}, {"fileSize", 1}, {"peerId", kPeer}},
       "file name too long"},
      {{{"fileId", "taken"}, {"fileName", "a"}, {"fileSize", 1}, {"peerId", kPeer}}, "transfer already started: taken"},
  };
  // The printed arguments are cut short because one case carries a very long name.
  for (const auto& c : cases)
    EXPECT_EQ(host_.error("transfer_begin", c.args), c.expected) << c.args.dump().substr(0, 80);
  // A begun transfer has these three files; the refused ones must leave none behind.
  EXPECT_EQ(tree_of(transfers()), (std::set<std::string>{"taken.held", "taken.meta", "taken.part"}));
  // The largest file is allowed, and its data is not written out at once.
  Json largest = begin("max", "big.bin", kMaxTransferBytes);
  // 209,715,200 / 65536 = 3200 chunks.
  EXPECT_EQ(largest["totalChunks"], 3200);
  struct stat info {};
  ASSERT_EQ(stat((transfers() / "max.part").c_str(), &info), 0);
  // st_blocks counts units of 512 bytes, so this is the space really taken on disk: under 1 MiB
  // for a file announced as 200 MiB.
  EXPECT_LT(info.st_blocks * 512, 1 << 20);
}

TEST_F(TransferCommandsTest, TheTransfersFolderIsTheOwnersAlone) {
  begin("p1", "a.bin", 1);
  // The mask drops the set-id and sticky bits, leaving the nine permission bits to compare with
  // 0700.
  EXPECT_EQ(fs::status(transfers()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TransferCommandsTest, FinishingNeedsEveryChunkAndNeverOverwrites) {
  std::string content = content_of(kChunk + 1);
  // Holds just the second of two chunks, so the check must count chunks and not merely look for
  // the last one.
  receive("half", "photo.jpg", content, {1});
  EXPECT_EQ(host_.error("transfer_finish", {{"fileId", "half"}}), "transfer incomplete: 1 of 2 chunks");
  EXPECT_EQ(host_.error("transfer_finish", {{"fileId", "gone"}}), "no such transfer: gone");

  write_file(home_.desktop() / "photo.jpg", "the user's photo");
  write_file(home_.desktop() / "photo (1).jpg", "an earlier copy");
  // The refused finish left the transfer as it was, so it can still take its missing chunk.
  write("half", 0, chunk_text(content, 0));
  // Both "photo.jpg" and "photo (1).jpg" are taken, so the first free number is 2.
  EXPECT_EQ(finish("half")["name"], "photo (2).jpg");
  // Reduced to its last component, this is "photo.jpg" again and gets the next free number, 3,
  // inside the desktop folder.
  receive("evil", "../../photo.jpg", content, {0, 1});
  EXPECT_EQ(finish("evil")["name"], "photo (3).jpg");

  EXPECT_EQ(read_file(home_.desktop() / "photo.jpg"), "the user's photo");
  EXPECT_EQ(read_file(home_.desktop() / "photo (1).jpg"), "an earlier copy");
  EXPECT_EQ(read_file(home_.desktop() / "photo (2).jpg"), content);
  EXPECT_EQ(read_file(home_.desktop() / "photo (3).jpg"), content);
  // Two earlier files and two received ones, with no temporary file among them.
  EXPECT_EQ(tree_of(home_.path() / "Desktop").size(), 4u);
}

TEST_F(TransferCommandsTest, FinishingMakesAMissingDesktopFolder) {
  // Unlike save_file, finishing a transfer creates the desktop folder when it is gone.
  fs::remove(home_.desktop());
  receive("d1", "a.txt", "hello", {0});
  finish("d1");
  EXPECT_EQ(read_file(home_.desktop() / "a.txt"), "hello");
}

// The data directory in memory and the desktop on disk: the last step must
// still be one rename inside the desktop folder.
TEST_F(TransferCommandsTest, FinishesAcrossFileSystems) {
  // mkdtemp replaces the six X characters in place, so the string holds the real folder name
  // afterwards.
  std::string pattern = "/dev/shm/quorvale-test-XXXXXX";
  struct stat desk {};
  ASSERT_EQ(stat(home_.desktop().c_str(), &desk), 0);
  if (!mkdtemp(pattern.data())) GTEST_SKIP() << "no memory file system here";
  // Removes the folder on every way out from here on, including the skip below and a failed
  // assertion.
  struct Removal {
    fs::path path;
    ~Removal() { fs::remove_all(path); }
  } memory{pattern};
  struct stat shm {};
  // The same device number means that both folders are on one file system, where a plain rename
  // would work and the test would prove nothing.
  if (stat(memory.path.c_str(), &shm) != 0 || shm.st_dev == desk.st_dev) GTEST_SKIP() << "no second file system here";
  // Set before the transfer begins, so that its files are created in the memory folder; the last
  // check below looks for the note there.
  setenv("QUORVALE_DATA_DIR", memory.path.c_str(), 1);
  std::string content = content_of(kChunk + 5);
  receive("x1", "far.bin", content, {0, 1});
  EXPECT_EQ(finish("x1")["name"], "far.bin");
  EXPECT_EQ(read_file(home_.desktop() / "far.bin"), content);
  // A rename cannot cross file systems, so the data has to be copied to the desktop's side first.
  // Whatever name that copy had, only the finished file may remain.
  EXPECT_EQ(tree_of(home_.desktop()), std::set<std::string>{"far.bin"});
  EXPECT_EQ(tree_of(memory.path / "transfers"), std::set<std::string>{"x1.done"});
}

TEST_F(TransferCommandsTest, DiscardRemovesEverythingAndForgivesUnknownIds) {
  receive("d2", "a.bin", content_of(10), {0});
  EXPECT_EQ(host_.ok("transfer_discard", {{"fileId", "d2"}}), Json(nullptr));
  // Discarding an id that is no longer there gives the same answer, so a repeated request does no
  // harm. A malformed id is still an error.
  EXPECT_EQ(host_.ok("transfer_discard", {{"fileId", "d2"}}), Json(nullptr));
  EXPECT_EQ(host_.error("transfer_discard", {{"fileId", "../d2"}}), "invalid transfer id");
  EXPECT_EQ(tree_of(transfers()), std::set<std::string>{});
}

}  // namespace
}  // namespace quorvale::testing
