#pragma once

// Bulk set-up for the record benchmarks: rows go straight through the host's
// own connection, so filling a large store costs seconds, not minutes.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "testing/test_host.hpp"

namespace quorvale::testing {

// Ids in ULID shape that sort in the order of `n`.
inline std::string message_id(std::int64_t n) {
  char id[32];
  std::snprintf(id, sizeof id, "01H%023lld", static_cast<long long>(n));
  return id;
}

inline void run_sql(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("benchmark setup failed: ") + sqlite3_errmsg(db));
  }
}

// Runs `insert_sql` once per n in [first, end) in one transaction;
// `bind(statement, n)` fills the parameters of each row.
template <class BindRow>
void fill_rows(TestHost& host, const char* insert_sql, std::int64_t first, std::int64_t end, BindRow bind) {
  auto db = host.db().lock();
  sqlite3* raw = (*db)->handle();
  run_sql(raw, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(raw, insert_sql, -1, &insert, nullptr);
  for (std::int64_t n = first; n < end; ++n) {
    bind(insert, n);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  run_sql(raw, "COMMIT");
}

}  // namespace quorvale::testing
