/*
 * Lets contact tests work beneath the commands, on the same database and identity that the host
 * uses. Rows can be read raw, and envelopes can be sealed, planted, fetched and opened, so a test
 * can compare what is stored with what a command answers. Each helper takes the lock it needs and
 * holds it until it returns, so a caller must not hold that lock itself. Failures are recorded as
 * test expectations.
 */
#pragma once

// Test support for the contact commands: a host with an unlocked identity
// and sealing with that identity.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/message_test_support.hpp"
#include "identity/contact_cipher.hpp"
#include "testing/test_host.hpp"

namespace quorvale::testing {

// Setting up an identity also unlocks it, so contact commands work right after this call. The
// password follows from the name: "alice" gets "pw of alice".
inline void unlock_as(TestHost& host, const std::string& username) {
  host.ok("setup_identity", {{"username", username}, {"password", "pw of " + username}, {"displayName", username}});
}

// One text or integer per column of each row of `sql`.
inline std::vector<std::vector<Json>> query_sql(TestHost& host, const std::string& sql) {
  std::vector<std::vector<Json>> rows;
  auto db = host.db().lock();
  EXPECT_TRUE(db.ok());
  if (!db.ok()) return rows;
  auto statement = (*db)->prepare(sql);
  EXPECT_TRUE(statement.ok()) << statement.error().message;
  if (!statement.ok()) return rows;
  for (auto more = statement->step(); more.ok() && *more; more = statement->step()) {
    std::vector<Json> row;
    for (int column = 0; column < sqlite3_column_count(statement->raw()); ++column) {
      // The type is asked for each value, not each column, since SQLite lets rows differ; anything
      // but an integer is read as text.
      if (statement->column_type(column) == SQLITE_INTEGER) {
        row.emplace_back(statement->column_int(column));
      } else {
        row.emplace_back(statement->column_text(column));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Seals with the host's unlocked identity, as the commands do.
inline std::vector<uint8_t> seal_as_host(TestHost& host, const std::string& plaintext) {
  auto identity = host.state().find<IdentityState>()->lock();
  EXPECT_TRUE(identity.ok() && **identity);
  // The dereferences go through the lock result, then the guard, then the identity, which may be
  // absent; hence the check above.
  auto sealed = encrypt_contact_data(***identity, plaintext);
  EXPECT_TRUE(sealed.ok());
  return sealed.ok() ? sealed.value() : std::vector<uint8_t>();
}

inline std::string open_as_host(TestHost& host, const std::vector<uint8_t>& sealed) {
  auto identity = host.state().find<IdentityState>()->lock();
  EXPECT_TRUE(identity.ok() && **identity);
  auto opened = decrypt_contact_data(***identity, sealed);
  EXPECT_TRUE(opened.ok()) << opened.error().message;
  return opened.ok() ? opened.value() : std::string();
}

// Returns the sealed bytes as stored, without opening them.
inline std::vector<uint8_t> stored_envelope(TestHost& host, const std::string& peer_id) {
  auto db = host.db().lock();
  auto select = (*db)->prepare("SELECT encrypted_data FROM contacts WHERE peer_id = ?1");
  select->bind(1, std::string_view(peer_id));
  auto found = select->step();
  EXPECT_TRUE(found.ok() && *found) << "no contact row for " << peer_id;
  return found.ok() && *found ? select->column_blob(0) : std::vector<uint8_t>();
}

// Marks the row as sealed and leaves the plain columns empty, as the commands do. The envelope is
// not checked, so damaged bytes can be planted too.
inline void store_envelope(TestHost& host, const std::string& peer_id, const std::vector<uint8_t>& envelope,
                           std::int64_t added_at) {
  auto db = host.db().lock();
  auto insert = (*db)->prepare(
      "INSERT INTO contacts (peer_id, added_at, status, direction, encrypted_data, is_encrypted) "
      "VALUES (?1, ?2, '', '', ?3, 1)");
  insert->bind(1, std::string_view(peer_id)).bind(2, added_at).bind_blob(3, envelope);
  auto status = insert->run();
  EXPECT_TRUE(status.ok()) << status.error().message;
}

}  // namespace quorvale::testing
