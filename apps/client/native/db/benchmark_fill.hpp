#pragma once

// Bulk set-up for the record benchmarks: rows go straight through the host's
// own connection, so filling a large store costs seconds, not minutes.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <random>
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

// Words follow a skewed distribution, like real text: a few are everywhere,
// most are rare. The words are "w0" to "w4999", "w0" the most common.
class BodyMaker {
 public:
  std::string next() {
    std::string body;
    int words = 6 + static_cast<int>(random_() % 20);
    for (int i = 0; i < words; ++i) {
      if (i) body += ' ';
      body += "w" + std::to_string(static_cast<int>(word_(random_)) % kVocabulary);
    }
    return body;
  }

 private:
  static constexpr int kVocabulary = 5'000;
  std::mt19937_64 random_{7};
  std::exponential_distribution<double> word_{0.002};
};

// `count` bodies in the full-text index, as the front end leaves them.
inline void fill_index(TestHost& host, int count) {
  BodyMaker bodies;
  fill_rows(host,
            "INSERT INTO message_fts (message_id, plaintext_body, sender_name, timestamp) "
            "VALUES (?1, ?2, 'Some Sender', ?3)",
            0, count, [&bodies](sqlite3_stmt* insert, std::int64_t n) {
              std::string id = message_id(n), body = bodies.next();
              sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
              sqlite3_bind_text(insert, 2, body.c_str(), -1, SQLITE_TRANSIENT);
              sqlite3_bind_int64(insert, 3, 1700000000000 + n);
            });
}

}  // namespace quorvale::testing
