/*
 * Opens the SQLite connection, brings it into working order and keeps its prepared statements.
 * Opening runs in a fixed order: connection settings, the optional extension, migrations, the
 * search lookup, and replication last. The Database object owns the handle and the cached
 * statements, while the Statement objects it hands out only borrow from that cache. Failures come
 * back as results that name the step.
 */
#include "db/database.hpp"

#include <utility>

#include "core/diagnostics.hpp"
#include "db/migrations.hpp"
#include "db/private_file.hpp"
#include "db/replication_setup.hpp"
#include "db/search_lookup.hpp"
#include "db/unhex.hpp"

namespace quorvale {

Result<sqlite3*> open_connection(const std::string& path) {
  // SQLite takes a C string, which would end at the nul and open a different file than the one
  // named.
  if (path.find('\0') != std::string::npos) return fail("path contains a nul byte");
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which has to be closed. Its message belongs to
    // the handle, so it is copied first.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return fail(message);
  }
  if (auto status = register_unhex_if_missing(db); !status) {
    sqlite3_close(db);
    return status.take_error();
  }
  return db;
}

namespace {

Status load_extension(sqlite3* db, const std::filesystem::path& library) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  char* message = nullptr;
  int rc = sqlite3_load_extension(db, library.c_str(), nullptr, &message);
  // Only the library interface may load code; the SQL function stays off.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(text);
}

}  // namespace

Result<Database> Database::open(const std::filesystem::path& path,
                                const std::optional<std::filesystem::path>& extension) {
  keep_database_private(path);
  auto connection = open_connection(path.string());
  if (!connection) return fail("failed to open database: " + connection.error().message);
  // From here on the object owns the connection, so each early return below closes it.
  Database db(*connection);

  if (auto s = db.exec("PRAGMA journal_mode = WAL;"); !s) return fail("failed to set WAL mode: " + s.error().message);
  // SQLite ignores this setting inside a transaction, so it is made here, ahead of the migrations.
  if (auto s = db.exec("PRAGMA foreign_keys = ON;"); !s) {
    return fail("failed to enable foreign keys: " + s.error().message);
  }
  // A write that fires triggers (the replication log's) keeps a statement
  // journal; on disk, a long transaction rewrites it for every row.
  if (auto s = db.exec("PRAGMA temp_store = MEMORY;"); !s) {
    return fail("failed to keep temporary data in memory: " + s.error().message);
  }
  if (extension) {
    if (auto s = load_extension(db.db_, *extension); !s) {
      return fail("failed to load cr-sqlite extension: " + s.error().message);
    }
  }
  if (auto s = run_migrations(db); !s) return s.take_error();
  ensure_search_lookup(db);
  if (extension) {
    if (auto s = enable_replication(db); !s) return s.take_error();
  }
  return db;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statements_(std::move(other.statements_)) {}

Database& Database::operator=(Database&& other) noexcept {
  // Without this check, moving an object onto itself would close its own connection.
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  // Statements go first: sqlite3_close_v2 keeps a connection alive for as long as unfinalized
  // statements remain.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Statement> Database::prepare(std::string_view sql) {
  // The cache goes by exact text, so the same query with different spacing is prepared twice.
  if (auto it = statements_.find(sql); it != statements_.end()) return Statement(it->second);
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a nul. Only the first statement in
  // the text is compiled; exec is the way to run several.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(last_error());
  statements_.emplace(std::string(sql), stmt);
  return Statement(stmt);
}

Status Database::exec(std::string_view sql) {
  // sqlite3_exec expects a nul-terminated string, hence the copy.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(error);
}

std::string Database::last_error() const { return sqlite3_errmsg(db_); }

Status finalize_crr(DbState& state) {
  auto db = state.lock();
  if (!db) return fail("crsql_finalize failed: " + db.error().message);
  // The function comes from the extension, so this fails on a connection opened without it. Its
  // result row is dropped.
  if (auto s = (*db)->exec("SELECT crsql_finalize();"); !s) return fail("crsql_finalize failed: " + s.error().message);
  return {};
}

}  // namespace quorvale
