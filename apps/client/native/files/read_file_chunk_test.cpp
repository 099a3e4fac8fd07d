/*
 * Reads slices of one generated file through two commands, read_file_chunk answering in Base64 and
 * read_file_bytes answering in binary, and expects the same bytes and the same errors from both.
 * The fixture writes the file before each test and keeps its content in memory, so an expected
 * slice is simply a substring of it. Requests that are too long or start past the end are
 * shortened, while bad paths and offsets fail.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "files/file_test_support.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// Larger than the 262,144-byte cap on one read, so a capped read ends before the file does and the
// two limits can be told apart.
constexpr size_t kFileSize = 300'000;

std::string decode_base64(const std::string& text) {
  // Decoded bytes never outnumber the Base64 characters, so the text's size is room enough; the
  // string is cut to the real length afterwards.
  std::string out(text.size(), '\0');
  size_t length = 0;
  // With no characters to ignore and no end pointer, libsodium fails on stray or trailing
  // characters instead of stopping at them.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    ADD_FAILURE() << "not standard padded Base64";
  }
  out.resize(length);
  return out;
}

class ReadFileChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_.resize(kFileSize);
    // The i / 251 term shifts the pattern, so neighbouring runs of 256 bytes differ and a wrong
    // offset shows: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
    for (size_t i = 0; i < kFileSize; ++i) content_[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    write_file(file_, content_);
  }

  Json read(uint64_t offset, uint64_t length) {
    return host_.ok("read_file_chunk", {{"path", file_.string()}, {"offset", offset}, {"length", length}});
  }
  // The same read answered as bytes.
  std::string read_bytes(uint64_t offset, uint64_t length) {
    Json bytes = host_.ok("read_file_bytes", {{"path", file_.string()}, {"offset", offset}, {"length", length}});
    EXPECT_TRUE(bytes.is_binary());
    // get_binary throws on any other JSON type, so a wrong answer becomes an empty string after
    // the failed expectation.
    return bytes.is_binary() ? std::string(bytes.get_binary().begin(), bytes.get_binary().end()) : "";
  }

  TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  fs::path file_ = dir_.path() / "data.bin";
  std::string content_;
  FileCommandHost host_;
};

TEST_F(ReadFileChunkTest, ReturnsTheRequestedSliceUpToTheCapAndTheEnd) {
  struct Case {
    uint64_t offset, length;
    // Reads past the end expect start 0 with length 0, because substr throws when the start lies
    // beyond the string.
    size_t expected_start, expected_length;
  } cases[] = {
      {0, 10, 0, 10},
      {65'536, 65'536, 65'536, 65'536},
      {kFileSize - 5, 100, kFileSize - 5, 5},  // short at the end
      {0, 1'000'000, 0, 262'144},              // capped
      {10, 0, 10, 0},
      {kFileSize, 10, 0, 0},          // at the end
      {10'000'000'000ULL, 10, 0, 0},  // far past the end
  };
  for (const auto& c : cases) {
    Json text = read(c.offset, c.length);
    ASSERT_TRUE(text.is_string());
    EXPECT_EQ(decode_base64(text), content_.substr(c.expected_start, c.expected_length))
        << "offset " << c.offset << " length " << c.length;
    EXPECT_EQ(read_bytes(c.offset, c.length), content_.substr(c.expected_start, c.expected_length))
        << "as bytes: offset " << c.offset << " length " << c.length;
  }
  // 262,144 bytes make 87,382 groups of three, the last one padded, and 87,382 * 4 = 349,528
  // characters.
  EXPECT_EQ(read(0, 1'000'000).get<std::string>().size(), 349'528u);
}

TEST_F(ReadFileChunkTest, UsesThePaddedStandardAlphabet) {
  write_file(file_, "hello\xfb\xff");
  EXPECT_EQ(read(0, 5), "aGVsbG8=");
  EXPECT_EQ(read(0, 4), "aGVsbA==");
  // FB FF splits into the six-bit values 62, 63 and 60, which are "+", "/" and "8". The URL
  // variant would give "-" and "_" for the first two.
  EXPECT_EQ(read(5, 2), "+/8=");
}

TEST_F(ReadFileChunkTest, Failures) {
  // A directory can be opened for reading, so its error comes from the read. The offset 2^63 is
  // one more than a signed 64-bit file offset can hold, and fails at the seek.
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {{{"path", (dir_.path() / "missing").string()}, {"offset", 0}, {"length", 1}},
       "failed to open file: No such file or directory"},
      {{{"path", dir_.path().string()}, {"offset", 0}, {"length", 1}}, "failed to read: Is a directory"},
      {{{"path", file_.string()}, {"offset", 9'223'372'036'854'775'808ULL}, {"length", 1}},
       "failed to seek: Invalid argument"},
  };
  for (std::string command : {"read_file_chunk", "read_file_bytes"}) {
    for (const auto& c : cases) EXPECT_EQ(host_.error(command, c.args), c.expected) << command << c.args.dump();
    std::string negative = host_.error(command, {{"path", file_.string()}, {"offset", -1}, {"length", 1}});
    // Just the start is compared; the detail after the colon is left free.
    EXPECT_TRUE(negative.starts_with("invalid args `offset` for command `" + command + "`: ")) << negative;
  }
}

}  // namespace
}  // namespace quorvale::testing
