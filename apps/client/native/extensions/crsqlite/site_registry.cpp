/*
 * Maps 16-byte site ids to small integers in a table, with two in-memory maps as a read cache.
 * open() must run first: it sets the connection and makes sure that ordinal 0 exists. Lookups try
 * memory, then reread the table once before giving up. Registering a site goes to the table
 * directly and empties both maps, which the next missed lookup fills again.
 */
#include "crsqlite/site_registry.hpp"

#include <cstring>

namespace crsqlite {
namespace {
// The insert in open() writes this 0 out in its SQL, so the two must change together.
constexpr std::int64_t kLocalOrdinal = 0;
}

Status SiteRegistry::open(sqlite3* db) {
  db_ = db;
  if (auto s = exec(db,
                    "CREATE TABLE IF NOT EXISTS crsql_sites ("
                    " ordinal INTEGER PRIMARY KEY,"
                    " site_id BLOB NOT NULL UNIQUE)");
      !s) {
    return s;
  }
  if (auto s = reload(); !s) return s;
  // An existing id is kept, so the database has the same identity each time it is opened.
  if (by_ordinal_.count(kLocalOrdinal)) return {};
  SiteId fresh;
  sqlite3_randomness(kSiteIdSize, fresh.data());
  auto insert = prepare_owned(db, "INSERT INTO crsql_sites (ordinal, site_id) VALUES (0, ?1)");
  if (!insert) return insert.take_error();
  insert->bind_blob(1, fresh.data(), kSiteIdSize);
  if (auto s = insert->run(); !s) return s;
  // Rereading is what sets local_ to the id just stored.
  return reload();
}

// Adds or overwrites entries but removes none; emptying the maps is left to ordinal_of().
Status SiteRegistry::reload() {
  auto stmt = prepare_owned(db_, "SELECT ordinal, site_id FROM crsql_sites");
  if (!stmt) return stmt.take_error();
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    // The length is checked before the copy below, which reads exactly 16 bytes.
    if (sqlite3_column_bytes(stmt->raw(), 1) != kSiteIdSize) return fail("crsql_sites holds a malformed site id");
    SiteId site;
    std::memcpy(site.data(), sqlite3_column_blob(stmt->raw(), 1), kSiteIdSize);
    by_ordinal_[stmt->int64(0)] = site;
    by_site_[site] = stmt->int64(0);
  }
  if (auto it = by_ordinal_.find(kLocalOrdinal); it != by_ordinal_.end()) local_ = it->second;
  return {};
}

Result<std::optional<std::int64_t>> SiteRegistry::find_ordinal(const SiteId& site) {
  if (auto it = by_site_.find(site); it != by_site_.end()) return std::optional<std::int64_t>(it->second);
  // Another connection may have registered it.
  if (auto s = reload(); !s) return s.take_error();
  if (auto it = by_site_.find(site); it != by_site_.end()) return std::optional<std::int64_t>(it->second);
  // An unknown site is an empty result, not an error, and costs a full reread on each call.
  return std::optional<std::int64_t>();
}

// Always asks the table: an ordinal handed out in a transaction that is
// later rolled back must never be trusted from memory.
Result<std::int64_t> SiteRegistry::ordinal_of(const SiteId& site, StatementCache& cache) {
  auto find = cache.borrow("SELECT ordinal FROM crsql_sites WHERE site_id = ?1");
  if (!find) return find.take_error();
  find->bind_blob(1, site.data(), kSiteIdSize);
  auto found = find->step();
  if (!found) return found.take_error();
  if (*found) return find->int64(0);

  // With ordinals 0, 1 and 2 stored, the new site gets 3. COALESCE makes the first one 1 even in
  // an empty table, so 0 stays reserved. If that insert is rolled back, the next new site gets 3
  // again.
  auto insert = prepare_owned(db_,
                              "INSERT INTO crsql_sites (ordinal, site_id)"
                              " VALUES ((SELECT COALESCE(MAX(ordinal), 0) + 1 FROM crsql_sites), ?1)"
                              " RETURNING ordinal");
  if (!insert) return insert.take_error();
  insert->bind_blob(1, site.data(), kSiteIdSize);
  auto row = insert->step();
  if (!row) return row.take_error();
  if (!*row) return fail("site registration returned no ordinal");
  std::int64_t ordinal = insert->int64(0);
  // Runs the insert to its end, as RETURNING stopped it at a row. The ordinal is read before this
  // because stepping on discards that row.
  if (auto s = insert->run(); !s) return s.take_error();
  // The cache may hold an ordinal whose registration was rolled back and
  // has just been handed out again.
  by_ordinal_.clear();
  by_site_.clear();
  return ordinal;
}

// Unlike find_ordinal(), a miss after the reread is an error.
Result<SiteId> SiteRegistry::site_of(std::int64_t ordinal) {
  if (auto it = by_ordinal_.find(ordinal); it != by_ordinal_.end()) return it->second;
  if (auto s = reload(); !s) return s.take_error();
  if (auto it = by_ordinal_.find(ordinal); it != by_ordinal_.end()) return it->second;
  return fail("unknown site ordinal " + std::to_string(ordinal));
}

}  // namespace crsqlite
