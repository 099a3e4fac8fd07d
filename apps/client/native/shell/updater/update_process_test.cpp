/*
 * Runs the built host as a separate process and drives a whole update against a loopback server.
 * The host at 0.4.7 is first offered a package signed by a foreign key, which must leave the tree
 * untouched, then the same package signed by the installed key, which must install. A second host,
 * started through the `current` link, must then report 0.5.0. The steps build on each other and
 * share the server, the bundle and the data folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "testing/stdio_host.hpp"
#include "testing/temp_dir.hpp"
#include "updater/bundle_fixture.hpp"
#include "updater/install_location.hpp"
#include "updater/loopback_http_server.hpp"
#include "updater/minisign_test_signer.hpp"
#include "updater/run_program.hpp"

namespace quorvale::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvale::testing::StdioHost;
using quorvale::testing::TempDir;
using testing::LoopbackHttpServer;
using testing::make_bundle;
using testing::make_bundle_tarball;
using testing::SignatureForm;
using testing::snapshot;
using testing::TestSigningKey;

// The host built here without its debug sections, as packages carry it
// (and a tenth of the size to pack and unpack).
fs::path stripped_host(const fs::path& target) {
  fs::create_directories(target.parent_path());
  if (run_program({"/usr/bin/strip", "--strip-debug", "-o", target.string(), QUORVALE_BINARY}) != 0) {
    ADD_FAILURE() << "strip failed";
  }
  return target;
}

// A release key made and used by the minisign tool, as a release is signed.
class MinisignToolKey {
 public:
  // -W makes a key without a password; run_program gives the tool an empty standard input, so no
  // prompt could be answered. `dir` must already exist.
  explicit MinisignToolKey(const fs::path& dir) : dir_(dir) {
    EXPECT_EQ(
        run_program({kTool, "-G", "-W", "-p", (dir_ / "release.pub").string(), "-s", (dir_ / "release.key").string()}),
        0);
  }
  std::string public_key_file() const { return read_text(dir_ / "release.pub"); }
  // Each call overwrites the same package and signature files in the key folder. The version goes
  // into the trusted comment, which the signature covers too.
  std::string sign(const std::string& content, const std::string& version) const {
    fs::path package = dir_ / "package";
    write_text(package, content);
    EXPECT_EQ(run_program({kTool, "-S", "-s", (dir_ / "release.key").string(), "-m", package.string(), "-t",
                           "quorvale " + version}),
              0);
    // With no output named, minisign writes next to the signed file, adding .minisig to its name.
    return read_text(dir_ / "package.minisig");
  }

 private:
  static constexpr const char* kTool = "/usr/bin/minisign";
  static std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the tool reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path dir_;
};

// The real host, run from a per-user bundle that carries a test public key,
// updated from a release server on loopback through line mode.
TEST(UpdateProcess, TheInstalledHostUpdatesItselfFromTheReleaseServer) {
  TempDir dir;
  LoopbackHttpServer server;
  fs::create_directories(dir.path() / "keys");
  MinisignToolKey trusted(dir.path() / "keys");
  TestSigningKey other;
  fs::path root = dir.path() / "bundle";
  make_bundle(root, "0.4.7",
              {{"share/quorvale/minisign.pub", trusted.public_key_file()}, {"share/quorvale/version", "0.4.7\n"}});
  fs::path host_binary = stripped_host(root / "releases/0.4.7/bin/quorvale");
  // The package carries the same host binary as the 0.4.7 tree; it is the version file that says
  // 0.5.0.
  std::string package = make_bundle_tarball(
      dir.path(), {{"share/quorvale/minisign.pub", trusted.public_key_file()}, {"share/quorvale/version", "0.5.0\n"}},
      {{"bin/quorvale", host_binary}});
  server.serve("/packages/quorvale-0.5.0.tar.gz", package);
  // Replaces the manifest and leaves the package alone, so each step can change just the version
  // or signature offered.
  auto publish = [&](const std::string& version, const std::string& signature) {
    json platforms = {{platform_key(InstallKind::Bundle),
                       {{"url", server.url("/packages/quorvale-0.5.0.tar.gz")}, {"signature", signature}}}};
    server.serve(
        "/releases/latest.json",
        json{{"version", version}, {"notes", "Signed updates"}, {"pub_date", "2026-12-16"}, {"platforms", platforms}}
            .dump());
  };
  setenv("QUORVALE_UPDATE_ENDPOINT", server.origin().c_str(), 1);

  {
    StdioHost host(dir.path() / "data", root / "current/bin/quorvale");
    // A well-formed signature, but by a key the bundle does not carry.
    publish("0.5.0", other.sign(package, SignatureForm::Prehashed));
    auto before = snapshot(root);
    EXPECT_EQ(
        host.request("plugin:updater|check")["ok"],
        (json{{"version", "0.5.0"}, {"currentVersion", "0.4.7"}, {"date", "2026-12-16"}, {"body", "Signed updates"}}));
    EXPECT_EQ(host.request("plugin:updater|download_and_install", {{"version", "0.5.0"}})["error"],
              "The signature was created with a different key than the one provided");
    EXPECT_EQ(snapshot(root), before);

    // A new check has to follow: the host installs with the signature held in its last offer,
    // which is still the foreign one.
    publish("0.5.0", trusted.sign(package, "0.5.0"));
    EXPECT_EQ(host.request("plugin:updater|check")["ok"]["version"], "0.5.0");
    auto installed = host.request("plugin:updater|download_and_install", {{"version", "0.5.0"}});
    EXPECT_TRUE(installed.contains("ok") && installed["ok"].is_null()) << installed.dump();
    EXPECT_EQ(host.finish(), 0);
    EXPECT_NE(host.stderr_text().find("[updater] installed 0.5.0"), std::string::npos) << host.stderr_text();
  }
  // The link must now name the new release by a relative path, while the old release stays on
  // disk.
  EXPECT_EQ(fs::read_symlink(root / "current"), "releases/0.5.0");
  EXPECT_TRUE(fs::exists(root / "releases/0.4.7/bin/quorvale"));

  // The relaunch: the new tree's host starts on the same data, serves, and
  // runs as the new release.
  StdioHost relaunched(dir.path() / "data", root / "current/bin/quorvale");
  auto schema = relaunched.request("db_get_migration_version")["ok"];
  EXPECT_TRUE(schema.is_number_integer() && schema.get<int>() > 0) << schema.dump();
  // The server still offers 0.5.0, which is no longer newer than the running release.
  EXPECT_EQ(relaunched.request("plugin:updater|check")["ok"], nullptr);
  // Only an offer carries currentVersion, so a newer version is published to read it. The package
  // is not downloaded here, so its own 0.5.0 does not matter.
  publish("0.5.1", trusted.sign(package, "0.5.1"));
  EXPECT_EQ(relaunched.request("plugin:updater|check")["ok"]["currentVersion"], "0.5.0");
  EXPECT_EQ(relaunched.finish(), 0);
  unsetenv("QUORVALE_UPDATE_ENDPOINT");
}

}  // namespace
}  // namespace quorvale::updater
