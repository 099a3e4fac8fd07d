#include <gtest/gtest.h>

#include "files/file_test_support.hpp"
#include "testing/stdio_host.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// What the front end sees through the real process: a received file saved
// into the desktop folder, found again by listing, and read back in chunks.
TEST(FileCommandsProcess, SaveListAndReadBackThroughLineMode) {
  TestHome home;  // the child inherits HOME
  fs::create_directories(home.desktop());
  TempDir data;
  StdioHost host(data.path());

  std::string content(70'000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  std::vector<uint8_t> bytes(content.begin(), content.end());

  Json dir = host.request("get_downloads_dir");
  ASSERT_EQ(dir["ok"], home.desktop().string());
  std::string path = dir["ok"].get<std::string>() + "/received.bin";
  EXPECT_EQ(host.request("save_file", {{"path", path}, {"data", bytes}})["ok"], nullptr);

  Json listing = host.request("list_directory", {{"path", dir["ok"]}})["ok"];
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0]["path"], path);
  EXPECT_EQ(listing[0]["size"], content.size());

  Json tail = host.request("read_file_chunk", {{"path", path}, {"offset", 65'536}, {"length", 65'536}});
  EXPECT_EQ(tail["ok"].get<std::string>().size(), (content.size() - 65'536 + 2) / 3 * 4);

  Json escape = host.request("save_file", {{"path", dir["ok"].get<std::string>() + "/../x"}, {"data", {1}}});
  EXPECT_EQ(escape["error"], "path escapes allowed directory: " + (fs::canonical(home.path()) / "x").string());
  EXPECT_FALSE(fs::exists(home.path() / "x"));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quorvale::testing
