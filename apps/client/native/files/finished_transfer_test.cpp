/*
 * Exercises the lookup of a saved transfer against changes made behind its back. The fixture
 * completes a real transfer through the commands; each test then alters the desktop folder or the
 * note on disk and calls the lookup directly. Failures are compared by exact message, so a refusal
 * for another reason does not pass.
 */
#include <gtest/gtest.h>

#include "files/file_test_support.hpp"
#include "files/finished_transfer.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// A finished transfer "f1" saved as "shot.png", then whatever the case does
// to the desktop folder or to the note of the saved name.
class FinishedTransferFileTest : public ::testing::Test {
 protected:
  // The steps must run in this order, as finishing needs all chunks held. Four Base64 characters
  // without padding carry three bytes, matching the declared fileSize.
  void SetUp() override {
    fs::create_directories(home_.desktop());
    host_.ok("transfer_begin",
             {{"fileId", "f1"}, {"fileName", "shot.png"}, {"fileSize", 3}, {"peerId", std::string(64, 'c')}});
    host_.ok("transfer_write_chunks", {{"fileId", "f1"}, {"firstChunk", 0}, {"data", {"cG5n"}}});
    host_.ok("transfer_finish", {{"fileId", "f1"}});
  }
  // Opens the transfer folder anew for each lookup, so edits to the note on disk are what it
  // reads.
  Result<fs::path> lookup(const std::string& id = "f1") {
    return finished_transfer_file(TransferFolder::in_data_dir(home_.data_dir()), id);
  }
  fs::path note() const { return home_.data_dir() / "transfers" / "f1.done"; }
  // Rewrites the note as if the transfer had been saved as `name`.
  void note_saved_as(const std::string& name) const {
    // Parsing and rewriting keeps the other fields, so only the saved name differs from a genuine
    // note.
    Json note = Json::parse(read_file(this->note()));
    note["savedName"] = name;
    write_file(this->note(), note.dump());
  }

  // Declared before the host so that the environment is already redirected when the host is built,
  // and restored only after it is gone.
  TestHome home_;
  FileCommandHost host_;
};

TEST_F(FinishedTransferFileTest, FindsTheSavedFile) {
  auto found = lookup();
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(*found, fs::canonical(home_.desktop() / "shot.png"));
  // A link to another file of the desktop folder stays inside it.
  fs::rename(home_.desktop() / "shot.png", home_.desktop() / "real.png");
  // A relative link target is resolved from the link's own folder, so this leads to real.png
  // beside it.
  fs::create_symlink("real.png", home_.desktop() / "shot.png");
  EXPECT_EQ(*lookup(), fs::canonical(home_.desktop() / "real.png"));
}

TEST_F(FinishedTransferFileTest, RefusesWhatLeavesTheDesktopOrIsNoFile) {
  // This file really exists, so the cases that lead to it are refused for its location and not
  // because nothing is there.
  fs::path outside = home_.path() / "secret.png";
  write_file(outside, "private");
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"removed", [&] { fs::remove(home_.desktop() / "shot.png"); }},
      {"a link out",
       [&] {
         // The old name has to go first, because creating a link fails where a file already
         // exists.
         fs::remove(home_.desktop() / "shot.png");
         fs::create_symlink(outside, home_.desktop() / "shot.png");
       }},
      {"a folder",
       [&] {
         fs::remove(home_.desktop() / "shot.png");
         fs::create_directory(home_.desktop() / "shot.png");
       }},
      {"a note climbing out", [&] { note_saved_as("../secret.png"); }},
      {"a note with a path", [&] { note_saved_as("sub/../../secret.png"); }},
      {"a note naming the folder", [&] { note_saved_as(".."); }},
      {"a note with no name", [&] { note_saved_as(""); }},
  };
  for (const auto& c : cases) {
    // Restores the starting state, since an earlier case may have left a folder or a link under
    // this name. remove_all deletes a link itself and leaves its target alone.
    fs::remove_all(home_.desktop() / "shot.png");
    write_file(home_.desktop() / "shot.png", "png");
    note_saved_as("shot.png");
    // Proves the lookup works before the change, so the refusal afterwards must come from that
    // change.
    ASSERT_TRUE(lookup().ok());
    c.change();
    auto found = lookup();
    ASSERT_FALSE(found.ok()) << c.what << " gave " << found->string();
    EXPECT_EQ(found.error().message, "saved file not available: f1") << c.what;
  }
}

TEST_F(FinishedTransferFileTest, NeedsAFinishedTransferWithAnId) {
  EXPECT_EQ(lookup("f2").error().message, "no finished transfer: f2");
  // The damaged notes are an empty file, text that is not JSON, and an object without savedName;
  // each counts as no finished transfer.
  for (const char* damaged : {"", "shot.png", R"({"fileName":"shot.png","fileSize":3,"peerId":"c"})"}) {
    write_file(note(), damaged);
    EXPECT_EQ(lookup().error().message, "no finished transfer: f1") << damaged;
  }
  // The id is refused for its form, with a different message from an unknown one.
  EXPECT_EQ(lookup("../f1").error().message, "invalid transfer id");
}

}  // namespace
}  // namespace quorvale::testing
