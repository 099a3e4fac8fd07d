#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "common/result.hpp"
#include "core/poisonable_mutex.hpp"
#include "db/statement.hpp"

namespace quorvale {

// The one SQLite connection that every record command runs on.
class Database {
 public:
  // Opens, configures and migrates the file; loads the replication
  // extension when a path is given and converts `messages` once.
  static Result<Database> open(const std::filesystem::path& path,
                               const std::optional<std::filesystem::path>& extension);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // Prepared once per connection and reused; the borrow resets it.
  // Never hold two borrows of the same SQL text at once.
  Result<Statement> prepare(std::string_view sql);
  // Runs one or more statements that return no rows.
  Status exec(std::string_view sql);
  // Rows changed by the last INSERT, UPDATE or DELETE that completed.
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  // How many parameters one statement may bind.
  int parameter_limit() const { return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1); }
  std::string last_error() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  void close();

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

using DbState = PoisonableMutex<Database>;

// Lets the replication extension release its per-connection state.
Status finalize_crr(DbState& state);

// Opens a connection with the settings every connection of ours uses:
// read-write, create, URI names, no SQLite mutex (our own lock serialises).
// On failure the handle is closed and the library's message returned.
Result<sqlite3*> open_connection(const std::string& path);

}  // namespace quorvale
