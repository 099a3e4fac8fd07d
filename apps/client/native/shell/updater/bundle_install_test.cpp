/*
 * Runs `install_bundle` on real directories and tarballs in a temporary folder and checks which
 * release trees remain, where `current` points and which error text comes back. Each test starts
 * from a bundle running 0.4.7. Packages are built by the fixture helpers and written beside the
 * bundle, so they do not show up in its listing.
 */
#include "updater/bundle_install.hpp"

#include <gtest/gtest.h>

#include <set>

#include "testing/temp_dir.hpp"
#include "updater/bundle_fixture.hpp"

namespace quorvale::updater {
namespace {

namespace fs = std::filesystem;
using quorvale::testing::read_file;
using quorvale::testing::TempDir;
using quorvale::testing::write_file;
using testing::make_bundle;
using testing::make_bundle_tarball;
using testing::snapshot;

std::map<std::string, std::string> release_files(const std::string& version) {
  return {{"bin/quorvale", "#!/bin/sh\necho " + version + "\n"}, {"share/quorvale/minisign.pub", "key"}};
}

class BundleInstall : public ::testing::Test {
 protected:
  void SetUp() override { make_bundle(root, "0.4.7", release_files("0.4.7")); }

  // Installs a package made of `files` as `version`.
  Status install(const std::map<std::string, std::string>& files, const std::string& version) {
    write_file(dir.path() / "package", make_bundle_tarball(dir.path(), files));
    return install_bundle(root, dir.path() / "package", version);
  }
  std::string current() const { return fs::read_symlink(root / "current").string(); }

  // `dir` must stay declared before `root`, whose initialiser reads `dir.path()`.
  TempDir dir;
  fs::path root = dir.path() / "bundle";
};

TEST_F(BundleInstall, SwitchesCurrentToTheNewTreeAndKeepsOnlyThePreviousOne) {
  ASSERT_TRUE(install(release_files("0.4.8"), "0.4.8"));
  EXPECT_EQ(current(), "releases/0.4.8");
  EXPECT_EQ(read_file(root / "current/bin/quorvale"), "#!/bin/sh\necho 0.4.8\n");
  EXPECT_TRUE(fs::exists(root / "releases/0.4.7/bin/quorvale")) << "the tree to go back to";

  // The second install starts with 0.4.8 running, so it clears both 0.4.7 and this leftover and
  // keeps 0.4.8 beside the new 0.4.9.
  fs::create_directories(root / "releases/.incoming-leftover/bin");  // an interrupted attempt
  ASSERT_TRUE(install(release_files("0.4.9"), "0.4.9"));
  EXPECT_EQ(current(), "releases/0.4.9");
  std::set<std::string> trees;
  for (const auto& entry : fs::directory_iterator(root / "releases")) trees.insert(entry.path().filename());
  EXPECT_EQ(trees, (std::set<std::string>{"0.4.8", "0.4.9"}));
  // A temporary .current- link left behind in `root` would be caught here.
  for (const auto& entry : fs::directory_iterator(root)) {
    EXPECT_TRUE(entry.path().filename() == "current" || entry.path().filename() == "releases") << entry.path();
  }
}

TEST_F(BundleInstall, ReinstallingAVersionGetsATreeOfItsOwn) {
  ASSERT_TRUE(install(release_files("0.4.8"), "0.4.8"));
  ASSERT_TRUE(install(release_files("0.4.8"), "0.4.8"));
  // The first 0.4.8 tree is running when the second install begins, so it is kept and the new tree
  // takes the next free name.
  EXPECT_EQ(current(), "releases/0.4.8-2");
  EXPECT_TRUE(fs::exists(root / "releases/0.4.8/bin/quorvale"));
}

TEST_F(BundleInstall, AFailedInstallLeavesTheBundleAsItWas) {
  // Only the running 0.4.7 exists at this point, so clearing old trees removes nothing and the
  // listing can be expected to stay equal.
  auto before = snapshot(root);
  struct Case {
    const char* name;
    std::string package;
    const char* error;
  };
  // The first three packages make tar fail; the last two unpack and are then refused by the
  // application check. In the folder case bin/quorvale exists but is a directory, which does not
  // count as the program.
  const Case cases[] = {
      {"not a tarball", "just some bytes", "The update package could not be unpacked"},
      {"empty", "", "The update package could not be unpacked"},
      {"cut in half", make_bundle_tarball(dir.path(), release_files("0.4.8")).substr(0, 40),
       "The update package could not be unpacked"},
      {"no application inside", make_bundle_tarball(dir.path(), {{"share/readme", "x"}}),
       "The update package does not hold the application"},
      {"application is a folder", make_bundle_tarball(dir.path(), {{"bin/quorvale/inner", "x"}}),
       "The update package does not hold the application"},
  };
  for (const auto& c : cases) {
    write_file(dir.path() / "package", c.package);
    auto installed = install_bundle(root, dir.path() / "package", "0.4.8");
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().message, c.error) << c.name;
    EXPECT_EQ(snapshot(root), before) << c.name;
  }
}

}  // namespace
}  // namespace quorvale::updater
