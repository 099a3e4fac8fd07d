/*
 * Opens a real SQLite file, with or without the extension, and gives tests short calls to run SQL
 * and to carry changes between databases. changes_since and changes_in_version_after both go
 * through read_changes, and the WireChange rows they return can be passed to another TestDb's
 * apply. rows then renders a table as text, so that two databases can be compared. exec and apply
 * hand back an error as text, while the constructor and the reading calls throw.
 */
#include "crsqlite/test_connection.hpp"

#include <stdexcept>
#include <type_traits>

#include "db/unhex.hpp"

namespace crsqlite::testing {

// Two statements in one string, which exec runs in turn. Each column besides the key has a
// default, so a row can be created from its key alone.
const char* const kMessagesSchema =
    "CREATE TABLE messages (id TEXT NOT NULL PRIMARY KEY, sender_peer_id TEXT NOT NULL DEFAULT '',"
    " sender_name TEXT NOT NULL DEFAULT '', recipient_peer_id TEXT NOT NULL DEFAULT '',"
    " body TEXT NOT NULL DEFAULT '', timestamp INTEGER NOT NULL DEFAULT 0, encrypted INTEGER NOT NULL DEFAULT 0,"
    " message_type TEXT NOT NULL DEFAULT 'text', reply_to TEXT NOT NULL DEFAULT '',"
    " edited INTEGER NOT NULL DEFAULT 0, edited_at INTEGER NOT NULL DEFAULT 0,"
    " delivered INTEGER NOT NULL DEFAULT 0, expires_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE deleted_messages (id TEXT NOT NULL PRIMARY KEY, deleted_at INTEGER NOT NULL DEFAULT 0);";

TestDb::TestDb(const std::filesystem::path& file, bool load_extension) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  exec("PRAGMA journal_mode = WAL");
  // The host gives every connection unhex(); so do we.
  if (!quorvale::register_unhex_if_missing(db_)) throw std::runtime_error("unhex registration failed");
  if (!load_extension) return;
  // Enables the C call below without also enabling the SQL function load_extension().
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  char* error = nullptr;
  if (sqlite3_load_extension(db_, CRSQLITE_LIBRARY, nullptr, &error) != SQLITE_OK) {
    // The error text is SQLite's memory, so it is copied before being freed.
    std::string message = error ? error : "unknown";
    sqlite3_free(error);
    // A constructor that throws gets no destructor call, so the handle is closed here.
    sqlite3_close(db_);
    throw std::runtime_error("load failed: " + message);
  }
}

TestDb::~TestDb() { sqlite3_close_v2(db_); }

std::string TestDb::exec(const std::string& sql) {
  char* error = nullptr;
  // sqlite3_exec stops at the first failing statement; outside a transaction, the earlier ones in
  // the string stay committed.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
  std::string message = error ? error : "error";
  sqlite3_free(error);
  return message;
}

std::vector<std::string> TestDb::column(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db_) + std::string(" in ") + sql);
  }
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // SQLite converts other types here, so integer 7 reads as "7". The pointer lasts only until
    // the next step, hence the copy.
    auto* text = sqlite3_column_text(stmt, 0);
    out.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(stmt);
  // An error ends the loop too; only SQLITE_DONE means the list is complete.
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_) + std::string(" in ") + sql);
  return out;
}

std::string TestDb::scalar(const std::string& sql) {
  auto values = column(sql);
  if (values.empty()) throw std::runtime_error("no row for " + sql);
  return values.front();
}

std::vector<WireChange> TestDb::changes_since(std::int64_t version, const std::string& peer_site) {
  // Skips what the peer itself wrote, so its own changes are not sent back to it.
  return read_changes("db_version > ?1 AND site_id != unhex(?2) ORDER BY db_version, seq", version, peer_site);
}

std::vector<WireChange> TestDb::changes_in_version_after(std::int64_t version, std::int64_t seq, bool descending) {
  // Both directions select the same rows: after seq 2, a version with seqs 1 to 5 gives 3, 4, 5 or
  // 5, 4, 3.
  return read_changes(std::string("db_version = ?1 AND seq > ?2") +
                          (descending ? " ORDER BY db_version DESC, seq DESC" : " ORDER BY db_version, seq"),
                      version, seq);
}

// `where` also carries the ORDER BY and has to use ?1 for `first` and ?2 for `second`.
template <class Second>
std::vector<WireChange> TestDb::read_changes(const std::string& where, std::int64_t first, const Second& second) {
  sqlite3_stmt* stmt = nullptr;
  std::string sql =
      "SELECT [table], quote([pk]), [cid], [val], [col_version], [db_version], hex([site_id]), [cl], [seq]"
      " FROM crsql_changes WHERE " +
      where;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db_));
  }
  sqlite3_bind_int64(stmt, 1, first);
  // Only the branch that fits Second is compiled: an integer has no c_str(), and a string cannot
  // bind as an int64.
  if constexpr (std::is_same_v<Second, std::string>) {
    sqlite3_bind_text(stmt, 2, second.c_str(), -1, SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_int64(stmt, 2, second);
  }
  std::vector<WireChange> out;
  auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))); };
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt, 3) != SQLITE_NULL && sqlite3_column_type(stmt, 3) != SQLITE_TEXT) {
      throw std::runtime_error("val is neither text nor null");
    }
    std::optional<std::string> val;
    // NULL stays an empty optional, distinct from empty text.
    if (sqlite3_column_type(stmt, 3) == SQLITE_TEXT) val = text(3);
    // Filled by position, so the SELECT list and the fields of WireChange have to change together.
    out.push_back({text(0), text(1), text(2), val, sqlite3_column_int64(stmt, 4), sqlite3_column_int64(stmt, 5),
                   text(6), sqlite3_column_int64(stmt, 7), sqlite3_column_int64(stmt, 8)});
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  return out;
}

std::string TestDb::apply(const std::vector<WireChange>& changes) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "INSERT INTO crsql_changes ([table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], [seq])"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, unhex(?7), ?8, ?9)";
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
  std::string error;
  // Changes before a failing one stay applied unless the caller has opened a transaction around
  // the call.
  for (const auto& c : changes) {
    sqlite3_bind_text(stmt, 1, c.table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, c.pk.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, c.cid.c_str(), -1, SQLITE_TRANSIENT);
    if (c.val) {
      sqlite3_bind_text(stmt, 4, c.val->c_str(), -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(stmt, 4);
    }
    sqlite3_bind_int64(stmt, 5, c.col_version);
    sqlite3_bind_int64(stmt, 6, c.db_version);
    sqlite3_bind_text(stmt, 7, c.site_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 8, c.cl);
    sqlite3_bind_int64(stmt, 9, c.seq);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      error = sqlite3_errmsg(db_);
      break;
    }
    // SQLite refuses new bindings on a stepped statement until it is reset. Old bindings survive
    // the reset, which is why a missing val is bound as NULL explicitly.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  return error;
}

std::vector<std::string> TestDb::rows(const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  // Sorting by the first column makes the result independent of insertion order. Each cell is its
  // type code, a colon and its text, so a text cell hi becomes 3:hi.
  std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY 1";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db_));
  std::vector<std::string> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      auto* text = sqlite3_column_text(stmt, i);
      row += (i ? "|" : "") + std::to_string(sqlite3_column_type(stmt, i)) + ":" +
             (text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace crsqlite::testing
