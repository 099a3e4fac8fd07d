/*
 * Runs the contact commands through a real host, started twice on the same temporary data
 * directory. The first run sets up the identity, then stores a contact and a known key. The second
 * shows that contacts stay closed until the unlock and then come back with their details. The
 * inner scope ends the first host before the second one opens the same data.
 */
#include <gtest/gtest.h>

#include "testing/stdio_host.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale::testing {
namespace {

using Json = nlohmann::json;

const std::string kBob(64, 'b');

// What the front end sees through the real process: contacts stay closed
// until the identity is unlocked, and a restart with the same credentials
// opens them again.
TEST(ContactCommandsProcess, ContactsFollowTheIdentityAcrossRestarts) {
  TempDir data;
  const Json credentials = {{"username", "alice"}, {"password", "pw of alice"}};
  {
    StdioHost host(data.path());
    EXPECT_EQ(host.request("db_get_contacts")["error"], "Identity not unlocked");
    Json setup = credentials;
    setup["displayName"] = "Alice";
    ASSERT_EQ(host.request("setup_identity", setup)["ok"], nullptr);
    EXPECT_EQ(host.request("db_add_contact", {{"peerId", kBob}, {"displayName", "Bob"}, {"status", "pending"}})["ok"],
              nullptr);
    EXPECT_EQ(host.request("db_save_known_key", {{"peerId", kBob}, {"x25519Public", std::string(64, 'f')}})["ok"],
              nullptr);
    EXPECT_EQ(host.finish(), 0);
  }
  StdioHost host(data.path());
  EXPECT_EQ(host.request("db_get_contacts")["error"], "Identity not unlocked");
  // Asked before the unlock on purpose: known keys do not depend on the identity.
  EXPECT_EQ(host.request("db_get_known_key", {{"peerId", kBob}})["ok"]["x25519Public"], std::string(64, 'f'));
  ASSERT_EQ(host.request("unlock_identity", credentials)["ok"], nullptr);
  Json contacts = host.request("db_get_contacts")["ok"];
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0]["displayName"], "Bob");
  EXPECT_EQ(contacts[0]["status"], "pending");
  // The add named no direction, so this is the default, read back after the restart.
  EXPECT_EQ(contacts[0]["direction"], "outgoing");
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace quorvale::testing
