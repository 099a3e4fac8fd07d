/*
 * Saves files through the save_file command and checks both the answer and what is left on disk.
 * The rules under test are that a file lands inside the desktop folder once links and ".." are
 * resolved, that a failed save leaves the previous content in place, and that no temporary file
 * remains. Most tests therefore compare the whole folder tree and not just the target. Each test
 * gets its own home folder with an empty desktop in it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include "files/file_test_support.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// A vector of uint8_t becomes a JSON array of numbers, not a binary value, so these tests send the
// byte-array form of the argument.
Json bytes_of(const std::string& text) { return Json(std::vector<uint8_t>(text.begin(), text.end())); }

class SaveFileTest : public ::testing::Test {
 protected:
  // The command does not create the desktop folder itself, as MissingDesktopFolderIsReported
  // shows, so it has to exist beforehand.
  void SetUp() override { fs::create_directories(home_.desktop()); }

  Json save(const fs::path& path, const std::string& content) {
    return host_.ok("save_file", {{"path", path.string()}, {"data", bytes_of(content)}});
  }
  std::string save_error(const fs::path& path, const std::string& content) {
    return host_.error("save_file", {{"path", path.string()}, {"data", bytes_of(content)}});
  }
  fs::path desktop() const { return home_.desktop(); }

  TestHome home_;
  FileCommandHost host_;
};

// The contents get shorter, from 13 bytes to 2 to none, so a tail left over from the earlier
// version would show.
TEST_F(SaveFileTest, CreatesThenReplacesContentLeavingNothingElse) {
  fs::path target = desktop() / "report.pdf";
  EXPECT_EQ(save(target, "first version"), Json(nullptr));
  EXPECT_EQ(read_file(target), "first version");
  save(target, "v2");
  EXPECT_EQ(read_file(target), "v2");
  save(target, "");
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(tree_of(desktop()), std::set<std::string>{"report.pdf"});
}

TEST_F(SaveFileTest, CreatesMissingParentDirectories) {
  save(desktop() / "album" / "2026" / "photo.jpg", "jpeg");
  EXPECT_EQ(read_file(desktop() / "album" / "2026" / "photo.jpg"), "jpeg");
}

TEST_F(SaveFileTest, NeverTouchesAnUnrelatedFileWithTheTemporaryLookingName) {
  // The name a temporary file would get if it were made by swapping the target's extension for
  // ".tmp".
  write_file(desktop() / "report.tmp", "the user's own notes");
  save(desktop() / "report.pdf", "pdf");
  EXPECT_EQ(read_file(desktop() / "report.tmp"), "the user's own notes");
  EXPECT_EQ(tree_of(desktop()), (std::set<std::string>{"report.pdf", "report.tmp"}));
}

TEST_F(SaveFileTest, WritesThroughALinkThatStaysInside) {
  write_file(desktop() / "real.txt", "old");
  fs::create_symlink(desktop() / "real.txt", desktop() / "alias.txt");
  // The new content has to be put in place at the link's target. A rename onto alias.txt itself
  // would turn the link into a plain file and leave real.txt old.
  save(desktop() / "alias.txt", "new");
  EXPECT_EQ(read_file(desktop() / "real.txt"), "new");
  EXPECT_TRUE(fs::is_symlink(desktop() / "alias.txt"));
}

// The link's target does not exist, and following the link would create a file outside the
// desktop. The rename replaces the link itself.
TEST_F(SaveFileTest, ReplacesADanglingLinkInsteadOfFollowingIt) {
  fs::path outside = home_.path() / "outside-target.txt";
  fs::create_symlink(outside, desktop() / "dangling");
  save(desktop() / "dangling", "data");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::is_symlink(desktop() / "dangling"));
  EXPECT_EQ(read_file(desktop() / "dangling"), "data");
}

// A desktop folder that is itself a link (moved to another disk) still
// accepts files addressed through the link.
TEST_F(SaveFileTest, DesktopFolderMayBeALink) {
  fs::path real = home_.path() / "elsewhere-desk";
  fs::create_directory(real);
  // Works because the desktop is still empty; fs::remove fails on a folder with entries.
  fs::remove(desktop());
  fs::create_directory_symlink(real, desktop());
  save(desktop() / "via-link.txt", "ok");
  EXPECT_EQ(read_file(real / "via-link.txt"), "ok");
}

TEST_F(SaveFileTest, RefusesEscapesAndCreatesNothing) {
  fs::path outside = home_.path() / "outside";
  fs::create_directories(outside);
  write_file(outside / "victim.txt", "keep me");
  fs::create_directory_symlink(outside, desktop() / "to-outside");
  fs::create_symlink(outside / "victim.txt", desktop() / "victim-link");
  // Errors name the resolved target, and the temporary folder may itself be reached through a
  // link, so the expected paths start from the canonical home.
  fs::path canonical_home = fs::canonical(home_.path());

  struct Case {
    fs::path path;
    fs::path reported;  // the resolved target named in the error
  } cases[] = {
      {home_.path() / "elsewhere.txt", canonical_home / "elsewhere.txt"},
      {desktop() / ".." / "up.txt", canonical_home / "up.txt"},
      {desktop() / "new" / ".." / ".." / "up.txt", canonical_home / "up.txt"},
      {desktop() / "to-outside" / "victim.txt", canonical_home / "outside" / "victim.txt"},
      {desktop() / "to-outside" / "fresh.txt", canonical_home / "outside" / "fresh.txt"},
      {desktop() / "to-outside" / "deep" / "fresh.txt", canonical_home / "outside" / "deep" / "fresh.txt"},
      {desktop() / "victim-link", canonical_home / "outside" / "victim.txt"},
      {desktop(), canonical_home / "Desktop"},  // the folder itself is not a file inside it
      {"/etc/passwd", "/etc/passwd"},
  };
  // Taken after the links and the victim file are set up. It covers the whole home, so a parent
  // folder such as "new" or "deep", created before the refusal, would also show.
  auto before = tree_of(home_.path());
  for (const auto& c : cases) {
    EXPECT_EQ(save_error(c.path, "evil"), "path escapes allowed directory: " + c.reported.string()) << c.path;
  }
  EXPECT_EQ(tree_of(home_.path()), before);
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
}

TEST_F(SaveFileTest, PathShapeErrors) {
  struct Case {
    fs::path path;
    const char* expected;
  } cases[] = {
      {"", "path has no parent directory"},
      {desktop() / "new" / "..", "path has no file name"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_error(c.path, "x"), c.expected) << c.path;
  // The second path runs through "new", which must not have been created on the way to the error.
  EXPECT_EQ(tree_of(desktop()), std::set<std::string>{});
}

// Missing folders below the desktop are created, but the desktop itself is not: without it there
// is no base to check the path against.
TEST_F(SaveFileTest, MissingDesktopFolderIsReported) {
  fs::remove(desktop());
  EXPECT_EQ(save_error(desktop() / "a.txt", "x"), "failed to canonicalize base dir: No such file or directory");
  EXPECT_FALSE(fs::exists(desktop()));
}

// A file cannot be renamed onto a directory. That shows up in the last step, when the temporary
// file is already written and has to be removed again.
TEST_F(SaveFileTest, FailedRenameKeepsTheTargetAndLeavesNoTemporaryFile) {
  fs::create_directory(desktop() / "folder");
  write_file(desktop() / "folder" / "inside.txt", "untouched");
  EXPECT_EQ(save_error(desktop() / "folder", "x"), "failed to rename temp file: Is a directory");
  EXPECT_EQ(tree_of(desktop()), (std::set<std::string>{"folder", "folder/inside.txt"}));
}

// A file-size limit makes the write itself fail part-way, as a full disk would.
TEST_F(SaveFileTest, FailedWriteKeepsOldContentAndLeavesNoTemporaryFile) {
  fs::path target = desktop() / "big.bin";
  write_file(target, "previous");

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
  // the write fails with EFBIG and the command can report it.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowering the soft limit alone lets the process raise it again afterwards. The 10,000 bytes
  // saved below do not fit in 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error = save_error(target, std::string(10'000, 'z'));
  // Limit and handler are put back before any expectation runs, so a failing check cannot leave
  // them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(error, "failed to write: File too large");
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(tree_of(desktop()), std::set<std::string>{"big.bin"});
}

TEST_F(SaveFileTest, DataMustBeAByteArray) {
  struct Case {
    // In turn: text instead of an array, a number above 255, a negative number, and an element
    // that is not a number.
    Json data;
  } cases[] = {{"text"}, {Json::array({1, 256})}, {Json::array({-1})}, {Json::array({"a"})}};
  for (const auto& c : cases) {
    std::string error = host_.error("save_file", {{"path", (desktop() / "a.txt").string()}, {"data", c.data}});
    EXPECT_TRUE(error.starts_with("invalid args `data` for command `save_file`: ")) << error;
  }
  EXPECT_EQ(tree_of(desktop()), std::set<std::string>{});
}

}  // namespace
}  // namespace quorvale::testing
