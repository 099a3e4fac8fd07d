#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "crsqlite/site_registry.hpp"
#include "crsqlite/statement.hpp"
#include "crsqlite/table_schema.hpp"

namespace crsqlite {

// Everything the extension keeps for one database connection.
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db), statements_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Creates the bookkeeping tables, the site id, and resumes tracking of
  // every table already replicated (recording writes made without us).
  Status open();

  sqlite3* db() const { return db_; }
  SiteRegistry& sites() { return sites_; }
  StatementCache& statements() { return statements_; }
  const std::map<std::string, TableSchema>& tables() const { return tables_; }
  const TableSchema* find_table(const std::string& name) const;

  // The version shared by every change of the current transaction; the
  // first call of a transaction takes the next one after the log's maximum.
  Result<std::int64_t> transaction_version();
  // Orders the changes within one transaction; a new row takes a block,
  // its own place followed by one for each column it was created with.
  std::int64_t next_seq(std::int64_t count = 1) {
    std::int64_t first = seq_;
    seq_ += count;
    return first;
  }
  void end_transaction() {
    pending_version_ = 0;
    seq_ = 0;
  }
  // Highest version recorded in any change log (0 when empty).
  Result<std::int64_t> max_version();

  // While merging, our own writes to a replicated table are not local changes.
  bool tracking() const { return merge_depth_ == 0; }
  struct MergeScope {
    explicit MergeScope(Connection& c) : c_(c) { ++c_.merge_depth_; }
    ~MergeScope() { --c_.merge_depth_; }
    Connection& c_;
  };

  // Starts replicating a table (idempotent), or refreshes it after a schema change.
  Status replicate(const std::string& table);
  // Stops tracking until end_alter() for a schema change of the table.
  Status begin_alter(const std::string& table);
  Status end_alter(const std::string& table) { return replicate(table); }
  void finalize() { statements_.clear(); }

  // An ALTER TABLE outside the begin/commit bracket leaves the triggers
  // blind to new columns; before changes leave or enter, catch up with it.
  Status follow_schema_changes();

 private:
  Status resume_replicated_tables();
  Result<std::int64_t> schema_version();

  sqlite3* db_;
  SiteRegistry sites_;
  StatementCache statements_;
  std::map<std::string, TableSchema> tables_;
  std::int64_t pending_version_ = 0;
  std::int64_t seq_ = 0;
  int merge_depth_ = 0;
  std::int64_t followed_schema_version_ = -1;
};

}  // namespace crsqlite
