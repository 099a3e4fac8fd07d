/*
 * Runs the list_directory command against a temporary folder that each test fills itself, and
 * compares the JSON that comes back, or the error text. Requests go through the fixture's host, so
 * argument handling and the reply format are tested along with the listing. The order of entries
 * is part of what is checked, since the replies are compared as arrays.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files/file_test_support.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

class ListDirectoryTest : public ::testing::Test {
 protected:
  std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    // Keeps the order of the reply, which is what the sorting test compares.
    for (const auto& entry : host_.ok("list_directory", {{"path", dir.string()}})) out.push_back(entry["name"]);
    return out;
  }

  TempDir dir_;
  FileCommandHost host_;
};

TEST_F(ListDirectoryTest, DirectoriesFirstThenCaseInsensitiveHiddenSkipped) {
  write_file(dir_.path() / "b.txt", "bb");
  write_file(dir_.path() / "A", "a");
  write_file(dir_.path() / ".hidden", "h");
  fs::create_directory(dir_.path() / "c");
  fs::create_directory(dir_.path() / ".git");

  // A directory's own size depends on the file system, so the expected value is read from the disk
  // instead of being written down.
  struct stat dir_info {};
  ASSERT_EQ(lstat((dir_.path() / "c").c_str(), &dir_info), 0);

  // "c" would come last by name; it leads because it is a directory. Comparing the whole array
  // also proves that neither hidden entry, file or folder, is listed.
  Json expected = Json::array({
      {{"name", "c"}, {"size", dir_info.st_size}, {"is_dir", true}, {"path", (dir_.path() / "c").string()}},
      {{"name", "A"}, {"size", 1}, {"is_dir", false}, {"path", (dir_.path() / "A").string()}},
      {{"name", "b.txt"}, {"size", 2}, {"is_dir", false}, {"path", (dir_.path() / "b.txt").string()}},
  });
  EXPECT_EQ(host_.ok("list_directory", {{"path", dir_.path().string()}}), expected);
}

TEST_F(ListDirectoryTest, SortsByUnicodeLowerCaseBytes) {
  // In plain byte order "Zeta" would come first, as "Z" is 0x5A and "a" is 0x61. Lowered, "zebra"
  // precedes "zeta" because "b" is below "t".
  for (const char* name : {"zebra", "\xC3\x84pfel", "apfel", "Zeta", "\xC3\xA4rger"})
    write_file(dir_.path() / name, "");
  // "äpfel" and "ärger" sort after "zeta": lowered UTF-8 bytes, not locale collation.
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"apfel", "zebra", "Zeta", "\xC3\x84pfel", "\xC3\xA4rger"}));
}

TEST_F(ListDirectoryTest, LinksAreListedByTheirOwnMetadata) {
  fs::create_directory(dir_.path() / "real");
  fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "link");
  Json listing = host_.ok("list_directory", {{"path", dir_.path().string()}});
  ASSERT_EQ(listing.size(), 2u);
  // "link" sorts before "real" by name, so this order shows that a link to a directory is grouped
  // with the files.
  EXPECT_EQ(listing[0]["name"], "real");
  EXPECT_EQ(listing[1]["name"], "link");
  EXPECT_EQ(listing[1]["is_dir"], false);
  EXPECT_EQ(listing[1]["size"], (dir_.path() / "real").string().size());  // a link's size is its target text
}

TEST_F(ListDirectoryTest, InvalidUtf8NamesAreReplaced) {
  write_file(dir_.path() / "bad\xFFname", "x");
  Json listing = host_.ok("list_directory", {{"path", dir_.path().string()}});
  ASSERT_EQ(listing.size(), 1u);
  // The single byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8. The path gets the same
  // replacement, so it no longer spells the name on disk.
  EXPECT_EQ(listing[0]["name"], "bad\xEF\xBF\xBDname");
  EXPECT_EQ(listing[0]["path"], (dir_.path() / "bad\xEF\xBF\xBDname").string());
}

TEST_F(ListDirectoryTest, NonDirectoriesFail) {
  write_file(dir_.path() / "file.txt", "x");
  struct Case {
    fs::path path;
    const char* expected;
  } cases[] = {
      {dir_.path() / "file.txt", "failed to read directory: Not a directory"},
      {dir_.path() / "missing", "failed to read directory: No such file or directory"},
      {"", "failed to read directory: No such file or directory"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_.error("list_directory", {{"path", c.path.string()}}), c.expected) << c.path;
}

}  // namespace
}  // namespace quorvale::testing
