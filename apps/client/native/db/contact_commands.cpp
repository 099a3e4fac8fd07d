/*
 * Keeps contacts in the database with their name, status and direction sealed under the unlocked
 * identity, and offers commands to add, list, update and remove them. Commands that touch those
 * details take the database and identity locks through `lock_contacts` and hold both until they
 * return. Reads go through `stored_details`, which opens a sealed row or takes a legacy row's
 * plain columns; writes seal the full details again before the row is changed. Removal takes the
 * database lock alone. Failures travel back as `Result` errors, and a successful write answers
 * with JSON null.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/command_table.hpp"
#include "db/commands.hpp"
#include "db/contact_details.hpp"
#include "db/known_key_commands.hpp"
#include "db/record_support.hpp"
#include "identity/identity_state.hpp"

namespace quorvale {
namespace {

// The plain columns are left empty because the details live in `encrypted_data`. Only the peer id
// and time added stay readable. A row replaced on a key conflict is replaced whole, including its
// time added.
constexpr std::string_view kInsertContact =
    "INSERT OR REPLACE INTO contacts (peer_id, display_name, added_at, status, direction, encrypted_data, "
    "is_encrypted) VALUES (?1, '', ?2, '', '', ?3, 1)";
// `contact_row` reads these columns by position, so changing their order means changing its
// indices. Sorting works without opening any row because `added_at` is stored in plain.
constexpr std::string_view kSelectContacts =
    "SELECT peer_id, display_name, added_at, status, direction, encrypted_data, is_encrypted FROM contacts "
    "ORDER BY added_at";
// Leaves out `status`, which the update overwrites anyway. `current_details` depends on this
// column order.
constexpr std::string_view kSelectContact =
    "SELECT display_name, direction, encrypted_data, is_encrypted FROM contacts WHERE peer_id = ?1";
// The old `direction` column is left alone; the sealed copy is what is read.
constexpr std::string_view kResealContact =
    "UPDATE contacts SET encrypted_data = ?2, is_encrypted = 1, status = '', display_name = '' WHERE peer_id = ?1";
constexpr std::string_view kDeleteContact = "DELETE FROM contacts WHERE peer_id = ?1";

// Used when the caller gives no value; an empty string that is given is kept.
constexpr const char* kDefaultStatus = "accepted";
constexpr const char* kDefaultDirection = "outgoing";
constexpr const char* kNoRows = "Query returned no rows";

// Both locks, always database first and identity second, so no command can
// wait for the database while holding the identity.
struct ContactLocks {
  // Members are destroyed in reverse order, so the identity is released before the database.
  DbGuard db;
  IdentityState::Guard identity_guard;
  // Goes through the guard to the identity it protects, which `lock_contacts` has already checked
  // is present. The reference is good only while this object lives.
  const Identity& identity() { return **identity_guard; }
};

// Checked before any database work: while locked, contacts are not even
// counted.
Result<ContactLocks> lock_contacts(DbState& db_state, IdentityState& identity_state) {
  auto db = lock_records(db_state);
  if (!db) return db.take_error();
  auto identity = identity_state.lock();
  if (!identity) return fail("identity lock failed: " + identity.error().message);
  // The lock can succeed with no identity inside. Returning here also releases the database guard.
  if (!**identity) return fail("Identity not unlocked");
  // Moving the guards out keeps both locks held until the caller's `ContactLocks` is destroyed.
  return ContactLocks{std::move(db).value(), std::move(identity).value()};
}

// Where the columns of a contact query sit.
struct ContactColumns {
  // Zero-based positions in the SELECT list.
  int display_name;
  std::optional<int> status;  // the status query reads it; the update does not
  int direction, encrypted_data, is_encrypted;
};

// A sealed row's details come from its envelope, a legacy row's from its
// plain columns.
Result<ContactDetails> stored_details(const Statement& row, const ContactColumns& at, const Identity& identity) {
  RowReader reader(row);
  bool sealed = reader.int64(at.is_encrypted) != 0;
  // The reader records a failed read instead of returning it, so this must come before the flag is
  // trusted to pick a branch.
  if (reader.error()) return fail(*reader.error());
  if (sealed) return open_contact(identity, row.column_blob(at.encrypted_data));
  // Without a status column the status stays empty, which suits the update because it sets a new
  // one before sealing.
  ContactDetails details{reader.text(at.display_name), at.status ? reader.text(*at.status) : std::string(),
                         reader.text(at.direction)};
  if (reader.error()) return fail(*reader.error());
  return details;
}

Result<Json> contact_row(RowReader& reader, const Identity& identity) {
  std::string peer_id = reader.text(0);
  std::int64_t added_at = reader.int64(2);
  if (reader.error()) return fail(*reader.error());
  // Positions in `kSelectContacts`: name 1, status 3, direction 4, envelope 5, flag 6. Columns 0
  // and 2 were read above.
  auto details = stored_details(reader.statement(), {1, 3, 4, 5, 6}, identity);
  if (!details) return details.take_error();
  return Json{{"peerId", peer_id},
              {"displayName", details->display_name},
              {"addedAt", added_at},
              {"status", details->status},
              {"direction", details->direction}};
}

Result<Json> db_add_contact(DbState& db_state, IdentityState& identity_state, std::string peer_id,
                            std::string display_name, std::optional<std::string> status,
                            std::optional<std::string> direction) {
  auto locks = lock_contacts(db_state, identity_state);
  if (!locks) return locks.take_error();
  std::int64_t added_at = unix_seconds_now();
  ContactDetails details{std::move(display_name), status.value_or(kDefaultStatus),
                         direction.value_or(kDefaultDirection)};
  // Sealing comes before the insert, so if it fails the stored row is untouched.
  auto sealed = seal_contact(locks->identity(), peer_id, details);
  if (!sealed) return sealed.take_error();
  auto done = execute(*locks->db, kInsertContact, "add contact failed", [&](Statement& insert) {
    insert.bind(1, as_text(peer_id)).bind(2, added_at).bind_blob(3, *sealed);
  });
  if (!done) return done.take_error();
  return Json(nullptr);
}

// The first row that cannot be read or opened fails the whole list: a
// partial contact list would look like contacts had been removed.
Result<Json> db_get_contacts(DbState& db_state, IdentityState& identity_state) {
  auto locks = lock_contacts(db_state, identity_state);
  if (!locks) return locks.take_error();
  // Declared after the locks, so the statement is destroyed while the database is still held.
  auto select = locks->db->prepare(kSelectContacts);
  if (!select) return fail("prepare failed: " + select.error().message);
  return collect_json(
      *select, [&](RowReader& row) { return contact_row(row, locks->identity()); }, "query failed");
}

// The caller must hold both locks, and keep them until it has written its change.
Result<ContactDetails> current_details(Database& db, const std::string& peer_id, const Identity& identity) {
  auto select = db.prepare(kSelectContact);
  if (!select) return fail("prepare failed: " + select.error().message);
  select->bind(1, as_text(peer_id));
  auto found = select->step();
  if (!found) return fail("get contact failed: " + found.error().message);
  // A missing contact has to be an error here: an UPDATE that matches no row still succeeds in
  // SQLite, so an unknown peer would otherwise look updated.
  if (!*found) return fail(std::string("get contact failed: ") + kNoRows);
  auto details = stored_details(*select, {0, std::nullopt, 1, 2, 3}, identity);
  if (!details) return fail("get contact failed: " + details.error().message);
  return details;
}

// Rewrites the row sealed, which is also how a legacy plaintext row gets
// sealed; its time added stays.
Result<Json> db_update_contact_status(DbState& db_state, IdentityState& identity_state, std::string peer_id,
                                      std::string status) {
  // Held across the read, the sealing and the write, so no other command that takes the database
  // lock can change the row in between.
  auto locks = lock_contacts(db_state, identity_state);
  if (!locks) return locks.take_error();
  auto details = current_details(*locks->db, peer_id, locks->identity());
  if (!details) return details.take_error();
  // Name and direction carry over from the stored row; the envelope holds all three, so it must be
  // sealed again as a whole.
  details->status = std::move(status);
  auto sealed = seal_contact(locks->identity(), peer_id, *details);
  if (!sealed) return sealed.take_error();
  auto done = execute(*locks->db, kResealContact, "update contact status failed",
                      [&](Statement& update) { update.bind(1, as_text(peer_id)).bind_blob(2, *sealed); });
  if (!done) return done.take_error();
  return Json(nullptr);
}

// Needs no identity: deleting reveals nothing sealed.
Result<Json> db_remove_contact(DbState& db_state, std::string peer_id) {
  auto db = lock_records(db_state);
  if (!db) return db.take_error();
  auto done = execute(**db, kDeleteContact, "remove contact failed",
                      [&](Statement& remove) { remove.bind(1, as_text(peer_id)); });
  if (!done) return done.take_error();
  return Json(nullptr);
}

}  // namespace

void register_contact_commands(CommandTable& table) {
  // The names are listed in the order of the function's parameters, so the two must change
  // together.
  table.add("db_add_contact", {"state", "identityState", "peerId", "displayName", "status", "direction"},
            &db_add_contact);
  table.add("db_get_contacts", {"state", "identityState"}, &db_get_contacts);
  table.add("db_update_contact_status", {"state", "identityState", "peerId", "status"}, &db_update_contact_status);
  table.add("db_remove_contact", {"state", "peerId"}, &db_remove_contact);
  // Known-key commands are registered from here too, so the caller needs no separate call for
  // them.
  register_known_key_commands(table);
}

}  // namespace quorvale
