#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace crsqlite::testing {

// One row of `crsql_changes` as the host reads and writes it.
struct WireChange {
  std::string table, pk, cid;
  std::optional<std::string> val;
  std::int64_t col_version, db_version;
  std::string site_id;  // upper-case hex
  std::int64_t cl, seq;
};

// A real SQLite file opened with the extension loaded, as the host opens it.
class TestDb {
 public:
  explicit TestDb(const std::filesystem::path& file, bool load_extension = true);
  ~TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs statements; returns the error text or "" on success.
  std::string exec(const std::string& sql);
  // First column of every row, as text ("NULL" for null).
  std::vector<std::string> column(const std::string& sql);
  std::string scalar(const std::string& sql);
  std::int64_t integer(const std::string& sql) { return std::stoll(scalar(sql)); }

  std::string site_id() { return scalar("SELECT hex(crsql_site_id())"); }
  std::vector<WireChange> changes_since(std::int64_t version, const std::string& peer_site = "");
  // The rest of one version after a seq, as a page that ended inside it resumes.
  std::vector<WireChange> changes_in_version_after(std::int64_t version, std::int64_t seq, bool descending = false);
  // Applies changes one by one; returns the first error or "".
  std::string apply(const std::vector<WireChange>& changes);
  // The whole table as one text per row, ordered by its first column.
  std::vector<std::string> rows(const std::string& table);

 private:
  template <class Second>
  std::vector<WireChange> read_changes(const std::string& where, std::int64_t first, const Second& second);
  sqlite3* db_ = nullptr;
};

// The `messages` table as the host's migrations leave it.
extern const char* const kMessagesSchema;

}  // namespace crsqlite::testing
