/*
 * Exercises the updater against a real bundle tree on disk and a real HTTP exchange on loopback,
 * going through check() and then download_and_install(). publish() serves the manifest that
 * check() reads, while the package bytes are served separately, so a test can pair a package with
 * a signature that does not belong to it. Outcomes are judged by the returned error sentence and
 * by the disk: the text of the `current` link, a snapshot of the bundle tree and the emptiness of
 * the temporary folder. The tests rely on a later serve() of the same path replacing the earlier
 * answer.
 */
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"
#include "updater/bundle_fixture.hpp"
#include "updater/loopback_http_server.hpp"
#include "updater/minisign_test_signer.hpp"

namespace quorvale::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvale::testing::read_file;
using quorvale::testing::TempDir;
using testing::LoopbackHttpServer;
using testing::make_bundle;
using testing::make_bundle_tarball;
using testing::SignatureForm;
using testing::snapshot;
using testing::TestSigningKey;
using testing::to_base64;

constexpr const char* kManifestPath = "/releases/latest.json";
constexpr const char* kPackagePath = "/packages/quorvale.tar.gz";

// A per-user bundle running 0.4.7 with the test key installed, a release
// server on loopback, and the system's temporary folder moved into the test's
// own so leftovers show.
class UpdaterTest : public ::testing::Test {
 protected:
  // `dir` is already constructed when this runs, so it sits in the ordinary temporary folder; only
  // temporary files made after the setenv land in `tmp`. The folder has to exist first, because
  // TMPDIR must name a real directory.
  void SetUp() override {
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    make_bundle(root, "0.4.7", files_of("0.4.7", trusted.public_key_file()));
  }
  // Runs before the members are destroyed, so TMPDIR no longer points into `dir` when that folder
  // is deleted.
  void TearDown() override { unsetenv("TMPDIR"); }

  // The version is written into the script, so reading bin/quorvale tells which release a tree
  // holds.
  static std::map<std::string, std::string> files_of(const std::string& version, const std::string& key) {
    return {{"bin/quorvale", "#!/bin/sh\necho " + version + "\n"}, {"share/quorvale/minisign.pub", key}};
  }

  // Built anew on each call, so a test may change its copy. The version and location stay at 0.4.7
  // even after an install has moved `current`, so a second Updater in the same test still compares
  // offers with 0.4.7.
  UpdaterConfig config() {
    UpdaterConfig config;
    config.endpoint = server.url(kManifestPath);
    config.current_version = "0.4.7";
    config.location = locate_install(root / "releases/0.4.7/bin/quorvale");
    return config;
  }

  // Serves a manifest offering `version` for `platform` with the package
  // at kPackagePath.
  void publish(const std::string& version, const std::string& signature,
               const std::string& platform = platform_key(InstallKind::Bundle)) {
    // nlohmann::json turns a brace list into an object when its elements are all pairs that start
    // with a string. The extra braces around the platform entry therefore give {platform: {"url":
    // ..., "signature": ...}} and not an array.
    json manifest = {{"version", version},
                     {"notes", "Notes for " + version},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms", {{platform, {{"url", server.url(kPackagePath)}, {"signature", signature}}}}}};
    server.serve(kManifestPath, manifest.dump());
  }

  std::string package_of(const std::string& version) {
    return make_bundle_tarball(dir.path(), files_of(version, trusted.public_key_file()));
  }

  // Publishes `version` as a correctly signed bundle package.
  void publish_signed(const std::string& version, SignatureForm form = SignatureForm::Prehashed) {
    // Built once and used twice, because the signature must cover the very bytes that are served.
    std::string package = package_of(version);
    server.serve(kPackagePath, package);
    publish(version, trusted.sign(package, form));
  }

  // read_symlink gives the link's stored text without resolving it, so the expected values are
  // relative, such as "releases/0.4.8". It throws when `current` is not a link.
  std::string current() const { return fs::read_symlink(root / "current").string(); }

  // Must stay the first member: `tmp` and `root` are initialised from it, and as the last one
  // destroyed it outlives the server.
  TempDir dir;
  fs::path tmp = dir.path() / "tmp";
  fs::path root = dir.path() / "bundle";
  LoopbackHttpServer server;
  TestSigningKey trusted;
};

TEST_F(UpdaterTest, OffersOnlyANewerRelease) {
  struct Case {
    const char* served;
    bool offered;
  };
  // Compared with the running 0.4.7 by semantic versioning: a pre-release sorts below its own
  // release, so 0.4.7-rc.1 is older while 0.5.0-beta.1 is newer than 0.4.7, and build metadata
  // does not count, so 0.4.7+build.2 is the same version.
  const Case cases[] = {{"0.4.8", true},  {"0.5.0-beta.1", true}, {"1.0.0", true},         {"0.4.7", false},
                        {"0.4.6", false}, {"0.4.7-rc.1", false},  {"0.4.7+build.2", false}};
  for (const auto& c : cases) {
    // Built before the manifest is published, so the case holds only if the manifest is fetched by
    // check() and not by the constructor.
    Updater updater(config());
    // No package is served in this test: an offer must not depend on downloading or verifying one.
    publish(c.served, "c2ln");
    auto offer = updater.check();
    // Two layers are tested: the outer result says whether the check worked, the inner optional
    // whether something newer exists. Being up to date is a success with an empty optional.
    ASSERT_TRUE(offer) << c.served << ": " << offer.error().message;
    ASSERT_EQ(offer->has_value(), c.offered) << c.served;
    if (!c.offered) continue;
    EXPECT_EQ((*offer)->version, c.served);
    EXPECT_EQ((*offer)->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*offer)->notes, std::string("Notes for ") + c.served);
  }
}

TEST_F(UpdaterTest, CheckFailuresAreClearSentences) {
  struct Case {
    const char* name;
    std::function<void(UpdaterConfig&)> arrange;
    std::string error;
  };
  // An answer with a failing status has its own sentence; an unusable body, an unreachable server
  // and a scheme other than http share another. The oversized manifest is one byte above the
  // bound. The lambdas that capture by reference change the server when the loop calls them, not
  // while this table is built.
  const Case cases[] = {
      {"no endpoint", [](UpdaterConfig& c) { c.endpoint.clear(); }, "Updater does not have any endpoints set."},
      {"no manifest there (404)", [&](UpdaterConfig& c) { c.endpoint = server.url("/nothing.json"); },
       "update endpoint did not respond with a successful status code"},
      {"server error", [&](UpdaterConfig&) { server.serve(kManifestPath, "oops", 503); },
       "update endpoint did not respond with a successful status code"},
      {"malformed JSON", [&](UpdaterConfig&) { server.serve(kManifestPath, R"({"version": "0.4.8", )"); },
       "Could not fetch a valid release JSON from the remote"},
      {"manifest over the size bound",
       [&](UpdaterConfig&) { server.serve(kManifestPath, std::string(kMaxManifestBytes + 1, ' ')); },
       "Could not fetch a valid release JSON from the remote"},
      {"unreachable", [](UpdaterConfig& c) { c.endpoint = "http://127.0.0.1:1/releases/latest.json"; },
       "Could not fetch a valid release JSON from the remote"},
      {"not http", [](UpdaterConfig& c) { c.endpoint = "file:///etc/hostname"; },
       "Could not fetch a valid release JSON from the remote"},
      {"no package for this system", [&](UpdaterConfig&) { publish("0.4.8", "c2ln", "plan9-mips"); },
       "The release has no package for this system (" + platform_key(InstallKind::Bundle) + ")"},
  };
  for (const auto& c : cases) {
    // Puts a good manifest back first, since an earlier case may have left a 503 or a broken body
    // on this path. arrange() must come after it, or its change to the server would be
    // overwritten.
    publish("0.4.8", "c2ln");
    UpdaterConfig given = config();
    c.arrange(given);
    Updater updater(given);
    auto offer = updater.check();
    ASSERT_FALSE(offer) << c.name;
    EXPECT_EQ(offer.error().message, c.error) << c.name;
  }
}

TEST_F(UpdaterTest, InstallsTheOfferedReleaseAndKeepsTheOldTree) {
  // Both minisign forms must be accepted. The versions differ so that the second round has a
  // switch to make: 0.4.8 to 0.4.9.
  for (auto form : {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    std::string version = form == SignatureForm::Prehashed ? "0.4.8" : "0.4.9";
    publish_signed(version, form);
    Updater updater(config());
    auto offer = updater.check();
    ASSERT_TRUE(offer && offer->has_value());
    auto installed = updater.download_and_install(version);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(current(), "releases/" + version);
    // Reading through `current` shows that the link resolves to an unpacked tree and not just that
    // its text changed.
    EXPECT_EQ(read_file(root / "current/bin/quorvale"), "#!/bin/sh\necho " + version + "\n");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the download is removed";
  }
  // After the second round `current` points at 0.4.9, so 0.4.8 is the tree it replaced.
  EXPECT_TRUE(fs::exists(root / "releases/0.4.8")) << "the tree before the switch stays";
}

TEST_F(UpdaterTest, OnlyTheVersionTheLastCheckOfferedIsInstalled) {
  publish_signed("0.4.8");
  Updater updater(config());
  // The release is already published, yet it is refused because this Updater has not run a check.
  EXPECT_EQ(updater.download_and_install("0.4.8").error().message,
            "No update to version 0.4.8 was offered; check for updates first");
  ASSERT_TRUE(updater.check());
  EXPECT_EQ(updater.download_and_install("0.4.9").error().message,
            "No update to version 0.4.9 was offered; check for updates first");
  publish_signed("0.4.7");  // the server went back: nothing is offered any more
  // The check succeeds but finds nothing newer than 0.4.7, and that must also withdraw the earlier
  // offer of 0.4.8.
  ASSERT_TRUE(updater.check());
  EXPECT_FALSE(updater.download_and_install("0.4.8"));
  EXPECT_EQ(current(), "releases/0.4.7");
}

TEST_F(UpdaterTest, ARefusedPackageChangesNothingOnDisk) {
  TestSigningKey other;
  std::string package = package_of("0.4.8");
  // A well-formed bundle with other contents, so the refusal has to come from the signature and
  // not from a failure to unpack.
  std::string tampered = package_of("0.4.8-evil");
  std::string comment_changed = trusted.sign(package, SignatureForm::Prehashed, "timestamp:1\tfile:quorvale.tar.gz");
  // The package signature still matches; only the trusted comment, which minisign covers with a
  // second signature, is altered. 11 is the length of "timestamp:1". If the text were not found,
  // replace() would throw, so the case cannot run with an unaltered comment.
  comment_changed.replace(comment_changed.find("timestamp:1"), 11, "timestamp:2");
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::uint64_t bound;
    std::string error;
  };
  // A minisign signature carries a key id, which is why a foreign key gets its own sentence
  // instead of a failed verification. The size case has a valid signature and a bound one byte
  // below the package size, so only the bound can refuse it.
  const Case cases[] = {
      {"signed by another key", package, other.sign(package, SignatureForm::Prehashed), kMaxPackageBytes,
       "The signature was created with a different key than the one provided"},
      {"tampered package", tampered, trusted.sign(package, SignatureForm::Prehashed), kMaxPackageBytes,
       "The signature verification failed"},
      {"tampered package, legacy signature", tampered, trusted.sign(package, SignatureForm::Legacy), kMaxPackageBytes,
       "The signature verification failed"},
      {"tampered trusted comment", package, comment_changed, kMaxPackageBytes, "The signature verification failed"},
      {"over the size bound", package, trusted.sign(package, SignatureForm::Prehashed), package.size() - 1,
       "The update package is larger than " + std::to_string(package.size() - 1) + " bytes"},
      {"garbage signature", package, to_base64("nonsense"), kMaxPackageBytes,
       "The update signature is not a valid minisign signature"},
  };
  // Taken once before the loop, so a change left behind by one case would also show in the cases
  // after it.
  auto before = snapshot(root);
  for (const auto& c : cases) {
    server.serve(kPackagePath, c.served);
    publish("0.4.8", c.signature);
    UpdaterConfig given = config();
    given.max_package_bytes = c.bound;
    Updater updater(given);
    // check() succeeds even for the garbage signature: signatures are judged only when installing.
    ASSERT_TRUE(updater.check()) << c.name;
    auto installed = updater.download_and_install("0.4.8");
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().message, c.error) << c.name;
    EXPECT_EQ(snapshot(root), before) << c.name;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.name;
  }
  server.serve(kPackagePath, "gone", 404);
  publish("0.4.8", trusted.sign(package, SignatureForm::Prehashed));
  Updater updater(config());
  ASSERT_TRUE(updater.check());
  EXPECT_EQ(updater.download_and_install("0.4.8").error().message, "The update package could not be downloaded");
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(UpdaterTest, InstallsThatCannotTakeAnUpdateSayWhy) {
  publish_signed("0.4.8");
  UpdaterConfig unpackaged = config();
  // A path outside the bundle, which counts as a copy that no package installed. Checking still
  // works for it; only installing is refused.
  unpackaged.location = locate_install(dir.path() / "build/bin/quorvale");
  Updater from_build_tree(unpackaged);
  ASSERT_TRUE(from_build_tree.check());
  EXPECT_EQ(from_build_tree.download_and_install("0.4.8").error().message,
            "This copy of quorvale was not installed from a package and cannot update itself");

  // The key is taken from the installed tree. The offered package contains a key file as well, but
  // that one must not stand in for the missing one.
  fs::remove(root / "releases/0.4.7/share/quorvale/minisign.pub");
  Updater without_key(config());
  ASSERT_TRUE(without_key.check());
  EXPECT_EQ(without_key.download_and_install("0.4.8").error().message,
            "No update public key is installed with this copy of quorvale");
  EXPECT_EQ(current(), "releases/0.4.7");
}

// A system install takes the "-deb" entry; without a way to install it, the
// verified package is saved and the answer says where.
TEST_F(UpdaterTest, ASystemPackageIsHandedOnOrSaved) {
  // Need not be a real package: the signature covers plain bytes, and the programs that receive it
  // below do not read it.
  std::string deb = "!<arch>\nnot really a deb";
  server.serve(kPackagePath, deb);
  publish("0.4.8", trusted.sign(deb, SignatureForm::Prehashed), platform_key(InstallKind::Deb));
  fs::path saved_dir = dir.path() / "Desktop";
  struct Case {
    const char* name;
    std::optional<fs::path> authorise;
    bool installed;
  };
  // /bin/false and /bin/true stand for the authorising program: they ignore their arguments and
  // exit with 1 and 0. The two cases that save a file come first and in this order, which the file
  // names below depend on.
  const Case cases[] = {{"no pkexec", std::nullopt, false},
                        {"the user refuses", "/bin/false", false},
                        {"the package tool succeeds", "/bin/true", true}};
  int saved = 0;
  for (const auto& c : cases) {
    UpdaterConfig system = config();
    // Points into the bundle tree because the public key lies there.
    system.location = InstallLocation{InstallKind::Deb, root / "releases/0.4.7", {}};
    system.deb_handoff = DebHandoff{c.authorise, saved_dir};
    Updater updater(system);
    ASSERT_TRUE(updater.check()) << c.name;
    auto installed = updater.download_and_install("0.4.8");
    EXPECT_EQ(installed.ok(), c.installed) << c.name;
    if (c.installed) continue;
    ++saved;
    // The first refusal saves "….deb"; the second finds that name taken and saves "… (2).deb"
    // beside it. A third saving case would need its own suffix here.
    std::string name = "quorvale_0.4.8_" + platform_key(InstallKind::Deb) + (saved == 1 ? ".deb" : " (2).deb");
    EXPECT_EQ(installed.error().message,
              "The update could not be installed automatically; the verified package was saved to " +
                  (saved_dir / name).string())
        << c.name;
    EXPECT_EQ(read_file(saved_dir / name), deb) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(tmp));

  // The manifest is not published again, so its signature still belongs to the unaltered bytes.
  // Verification has to come before saving, and so the folder is not even created.
  server.serve(kPackagePath, deb + "tampered");
  UpdaterConfig system = config();
  system.location = InstallLocation{InstallKind::Deb, root / "releases/0.4.7", {}};
  system.deb_handoff = DebHandoff{std::nullopt, dir.path() / "Elsewhere"};
  Updater updater(system);
  ASSERT_TRUE(updater.check());
  EXPECT_EQ(updater.download_and_install("0.4.8").error().message, "The signature verification failed");
  EXPECT_FALSE(fs::exists(dir.path() / "Elsewhere")) << "a refused package is never saved";
}

}  // namespace
}  // namespace quorvale::updater
