/*
 * Keeps the set of replicated tables for one database connection, and keeps their change logs and
 * triggers in step with their columns. Opening resumes every recorded table that still exists
 * through replicate(), which follow_schema_changes() also uses when columns differ. Both rely on
 * tables_, which the version queries walk as well to find the highest version logged so far.
 */
#include "crsqlite/connection.hpp"

#include "crsqlite/tracking.hpp"

namespace crsqlite {
namespace {

// Runs `body` inside a savepoint: all of it or none of it. Inside a writing
// statement outside any transaction (an insert into crsql_changes) SQLite
// refuses savepoints; there that statement's own rollback covers the body.
template <class Body>
Status atomically(sqlite3* db, Body body) {
  // These savepoints can nest under one name, since open() reaches replicate(). SQLite matches the
  // name to the innermost one, so the inner body ends without touching the outer.
  if (!exec(db, "SAVEPOINT crsql_setup")) return body();
  Status status = body();
  if (!status) {
    (void)exec(db, "ROLLBACK TO crsql_setup");
  }
  // ROLLBACK TO undoes the work but leaves the savepoint open, so the release is needed after a
  // failure too. The body's own error takes precedence over one from the release.
  if (auto s = exec(db, "RELEASE crsql_setup"); !s && status) return s;
  return status;
}

}  // namespace

Status Connection::open() {
  return atomically(db_, [&]() -> Status {
    if (auto s = sites_.open(db_); !s) return s;
    if (auto s = create_bookkeeping(db_); !s) return s;
    return resume_replicated_tables();
  });
}

Status Connection::resume_replicated_tables() {
  auto names = replicated_table_names(db_);
  if (!names) return names.take_error();
  for (const auto& name : *names) {
    // A table dropped since (and perhaps re-created later) resumes when
    // converted again.
    if (!read_table_schema(db_, name)) continue;
    // Running the full set-up again, rather than only caching the schema, also takes in columns
    // and rows that changed while nothing was tracking them.
    if (auto s = replicate(name); !s) return fail("cannot resume replication of " + name + ": " + s.error().message);
  }
  return {};
}

const TableSchema* Connection::find_table(const std::string& name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

Result<std::int64_t> Connection::max_version() {
  std::int64_t highest = 0;
  for (const auto& [name, schema] : tables_) {
    auto stmt = statements_.borrow("SELECT MAX(db_version) FROM " + schema.clock_table());
    if (!stmt) return stmt.take_error();
    auto row = stmt->step();
    if (!row) return row.take_error();
    // MAX over an empty log still gives a row, holding NULL, which SQLite reads as the integer 0.
    if (*row) highest = std::max(highest, stmt->int64(0));
  }
  return highest;
}

Result<std::int64_t> Connection::transaction_version() {
  // Zero means no version is chosen yet, and it is free for that because the first version is 1.
  // With logs ending at 7 and 12 the choice is 13, and later calls repeat it until the field is
  // zero again.
  if (pending_version_ != 0) return pending_version_;
  auto highest = max_version();
  if (!highest) return highest.take_error();
  pending_version_ = *highest + 1;
  return pending_version_;
}

Status Connection::replicate(const std::string& table) {
  const bool known = find_table(table) != nullptr;
  auto status = atomically(db_, [&]() -> Status {
    auto schema = read_table_schema(db_, table);
    if (!schema) return schema.take_error();
    if (auto s = create_change_log(db_, *schema); !s) return s;
    auto added = store_column_list(db_, *schema);
    if (!added) return added.take_error();
    // Known before the backfill so that it draws versions from this log too.
    tables_.insert_or_assign(table, *schema);
    if (auto s = install_triggers(db_, *schema); !s) return s;
    return record_untracked(db_, *schema, *added);
  });
  // The rollback restores the database but not tables_, so an entry added by this call is removed
  // by hand.
  if (!status && !known) tables_.erase(table);
  return status;
}

Result<std::int64_t> Connection::schema_version() {
  auto stmt = statements_.borrow("PRAGMA main.schema_version");
  if (!stmt) return stmt.take_error();
  auto row = stmt->step();
  if (!row) return row.take_error();
  return *row ? stmt->int64(0) : 0;
}

namespace {
// Compares the key and the column names in order, so a rename or reordering counts as a change but
// a new column type alone does not.
bool same_columns(const TableSchema& a, const TableSchema& b) {
  if (a.key != b.key || a.columns.size() != b.columns.size()) return false;
  for (size_t i = 0; i < a.columns.size(); ++i) {
    if (a.columns[i].name != b.columns[i].name) return false;
  }
  return true;
}
}  // namespace

Status Connection::follow_schema_changes() {
  auto version = schema_version();
  if (!version) return version.take_error();
  if (*version == followed_schema_version_) return {};
  // Names are collected first because replicate() overwrites the entries this loop is reading.
  std::vector<std::string> changed;
  for (const auto& [name, known] : tables_) {
    auto current = read_table_schema(db_, name);
    if (current && !same_columns(*current, known)) changed.push_back(name);
  }
  for (const auto& name : changed) {
    // Returning here leaves the followed version as it was, so the next call tries again.
    if (auto s = replicate(name); !s) return s;
  }
  // Our own set-up changed the schema too; what we saw is now followed.
  auto followed = schema_version();
  if (!followed) return followed.take_error();
  followed_schema_version_ = *followed;
  return {};
}

// The table stays in tables_ without triggers; replicate() installs them again.
Status Connection::begin_alter(const std::string& table) {
  if (!find_table(table)) return fail("table " + table + " is not replicated");
  return drop_triggers(db_, table);
}

}  // namespace crsqlite
