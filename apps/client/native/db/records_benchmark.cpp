// Figures for the record commands on a realistic store: 50,000 messages and
// 100,000 indexed bodies. Each operation is measured through our layer and
// as the same SQL on the raw connection; the ratios printed at the end show
// what our layer costs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/line_transport.hpp"
#include "db/benchmark_fill.hpp"
#include "db/benchmark_ratio.hpp"
#include "testing/test_host.hpp"

namespace quorvale::testing {
namespace {

// Filled messages take the numbers 0 to 49,999, and the add benchmarks go on from 50,000, so no id
// is used twice.
constexpr int kMessages = 50'000;
constexpr int kIndexedBodies = 100'000;
constexpr int kPeers = 40;

// Sixty copies of one letter and then a number: peer(1) is 60 times 'b' followed by "1001", 64
// characters in all. The letters repeat after 26 peers, so it is the number that keeps ids
// distinct.
std::string peer(int n) { return std::string(60, 'a' + n % 26) + std::to_string(1000 + n); }

// Message n goes from peer n % 40 to the next one, wrapping from peer 39 to peer 0. Body length
// cycles with n from 56 to 454 characters, so the rows are not all of one size: n = 5 gives 2 * 33
// = 66.
void fill_messages(TestHost& host, int count, std::int64_t first) {
  fill_rows(host,
            "INSERT INTO messages (id, sender_peer_id, sender_name, recipient_peer_id, body, timestamp, "
            "encrypted, delivered) VALUES (?1, ?2, 'Some Sender', ?3, ?4, ?5, 1, 2)",
            first, first + count, [](sqlite3_stmt* insert, std::int64_t n) {
              // Stored bodies are hex ciphertext of a short text.
              std::string body(2 * (28 + n % 200), 'c');
              std::string id = message_id(n);
              std::string from = peer(static_cast<int>(n % kPeers)), to = peer(static_cast<int>((n + 1) % kPeers));
              // SQLITE_TRANSIENT makes SQLite copy each string. The strings are locals of this
              // callback, and the insert is not stepped before it returns.
              sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
              sqlite3_bind_text(insert, 2, from.c_str(), -1, SQLITE_TRANSIENT);
              sqlite3_bind_text(insert, 3, to.c_str(), -1, SQLITE_TRANSIENT);
              sqlite3_bind_text(insert, 4, body.c_str(), -1, SQLITE_TRANSIENT);
              sqlite3_bind_int64(insert, 5, 1700000000000 + n);
            });
}

// Built once and shared by the read benchmarks; its directory goes at exit.
TestHost& read_store() {
  // Created at the first call, so a run that selects only the add benchmarks does not pay for this
  // fill.
  static TestHost host;
  // The initializer of a static runs once, which keeps later calls from filling the store again.
  static bool filled = [] {
    fill_messages(host, kMessages, 0);
    fill_index(host, kIndexedBodies);
    return true;
  }();
  (void)filled;
  return host;
}

// The SQL text the commands run, repeated here for the raw baselines.
constexpr const char* kAllMessagesSql =
    "SELECT id, sender_peer_id, sender_name, recipient_peer_id, body, timestamp, encrypted, message_type, "
    "reply_to, edited, edited_at, delivered, expires_at FROM messages ORDER BY id";
// FTS5 gives better matches a lower rank, so ascending order puts the best first. Column 1 in
// snippet() is the message body.
constexpr const char* kSearchSql =
    "SELECT message_id, snippet(message_fts, 1, '<mark>', '</mark>', '...', 32), sender_name, timestamp "
    "FROM message_fts WHERE message_fts MATCH ?1 ORDER BY rank LIMIT ?2";

// Common word, rare word, two words, prefix.
const char* const kQueries[] = {"w3", "w2500", "w1 w2", "w12*"};

// Adds messages through the command layer. It uses a host of its own, because the rows it adds
// would otherwise lengthen the listing that the read benchmarks share. Filling happens before the
// loop and is not timed.
void BM_AddMessage_Dispatcher(benchmark::State& state) {
  TestHost host;
  fill_messages(host, kMessages, 0);
  std::int64_t n = kMessages;
  for (auto _ : state) {
    // Braced initializers run left to right, so the timestamp sees n already incremented: the
    // first id uses 50,000 and its timestamp is 50,001. The raw baseline binds the same pair.
    Json message = {{"id", message_id(n++)},      {"senderPeerId", peer(1)},       {"senderName", "Some Sender"},
                    {"recipientPeerId", peer(2)}, {"body", std::string(120, 'c')}, {"timestamp", n},
                    {"encrypted", true}};
    auto result = host.call("db_add_message", {{"message", std::move(message)}});
    if (!result) state.SkipWithError(result.error().message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

// The baseline for adding: one statement prepared up front, then only bind, step and reset in the
// timed loop.
void BM_AddMessage_RawSqlite(benchmark::State& state) {
  TestHost host;
  fill_messages(host, kMessages, 0);
  // The guard has to live as long as `raw` is used. It is taken once, outside the loop, so locking
  // is not part of the baseline's time.
  auto db = host.db().lock();
  sqlite3* raw = (*db)->handle();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(raw,
                     "INSERT OR IGNORE INTO messages (id, sender_peer_id, sender_name, recipient_peer_id, body, "
                     "timestamp, encrypted, message_type, reply_to, expires_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                     -1, &insert, nullptr);
  // Starts after the filled ids. With OR IGNORE a duplicate would also end in SQLITE_DONE while
  // writing nothing, and the loop would time the wrong work.
  std::int64_t n = kMessages;
  std::string from = peer(1), to = peer(2), body(120, 'c');
  for (auto _ : state) {
    std::string id = message_id(n++);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, from.c_str(), -1, SQLITE_TRANSIENT);
    // A literal lives as long as the program, so SQLITE_STATIC can spare the copy.
    sqlite3_bind_text(insert, 3, "Some Sender", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, to.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 6, n);
    sqlite3_bind_int64(insert, 7, 1);
    sqlite3_bind_text(insert, 8, "text", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 9, "", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 10, 0);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(raw));
    // Without the reset, the binds of the next pass would fail with SQLITE_MISUSE.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations());
}

// The listing as a transport sends it: request line in, answer text out.
void BM_GetAllMessages_Transport(benchmark::State& state) {
  TestHost& host = read_store();
  const std::string request = R"({"id":1,"cmd":"db_get_all_messages"})";
  size_t answer_bytes = 0;
  for (auto _ : state) {
    std::string answer = answer_line(host.table(), host.state(), request);
    // rfind from position 0 can only match at the start, so this tests the prefix without scanning
    // a very long answer.
    if (answer.rfind(R"({"id":1,"ok":)", 0) != 0) {
      state.SkipWithError(answer.substr(0, 200).c_str());
      // SkipWithError does not end a range-for loop by itself.
      break;
    }
    answer_bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["rows"] = kMessages;
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

// The baseline for the listing: it steps through the same rows and copies them out, but builds no
// JSON.
void BM_GetAllMessages_RawSqlite(benchmark::State& state) {
  TestHost& host = read_store();
  auto db = host.db().lock();
  sqlite3* raw = (*db)->handle();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, kAllMessagesSql, -1, &query, nullptr);
  for (auto _ : state) {
    // Copy the values out, as any reader must.
    std::vector<std::string> texts;
    // Seven text columns for each of 50,000 rows make 350,000 strings; reserving them keeps
    // regrowth of the vector out of the figures.
    texts.reserve(kMessages * 7);
    std::int64_t sum = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      // The text columns of kAllMessagesSql by position; the other six are integers and go into
      // `sum`, which gives their reads a visible use.
      for (int column : {0, 1, 2, 3, 4, 7, 8}) {
        texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, column)),
                           static_cast<size_t>(sqlite3_column_bytes(query, column)));
      }
      for (int column : {5, 6, 9, 10, 11, 12}) sum += sqlite3_column_int64(query, column);
    }
    // Rewinds the query, so that the next pass lists from the first row again.
    sqlite3_reset(query);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(texts.data());
  }
  sqlite3_finalize(query);
  state.counters["rows"] = kMessages;
}

void BM_Search_Dispatcher(benchmark::State& state) {
  TestHost& host = read_store();
  // The benchmark argument is an index into kQueries: 2 selects "w1 w2".
  const char* query = kQueries[state.range(0)];
  size_t results = 0;
  for (auto _ : state) {
    auto result = host.call("db_search_messages", {{"query", query}, {"limit", 20}});
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    // Keeps the count of the last pass, which the limit holds to 20 at most.
    results = result.value().size();
  }
  state.SetLabel(query);
  state.counters["results"] = static_cast<double>(results);
  state.counters["indexed"] = kIndexedBodies;
}

void BM_Search_RawSqlite(benchmark::State& state) {
  TestHost& host = read_store();
  const char* text = kQueries[state.range(0)];
  auto db = host.db().lock();
  sqlite3* raw = (*db)->handle();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, kSearchSql, -1, &query, nullptr);
  for (auto _ : state) {
    // Bindings survive a reset, so binding in each pass is not required; it keeps that cost within
    // the timed search. SQLITE_STATIC suits the text, which points into kQueries.
    sqlite3_bind_text(query, 1, text, -1, SQLITE_STATIC);
    sqlite3_bind_int64(query, 2, 20);
    std::vector<std::string> snippets;
    while (sqlite3_step(query) == SQLITE_ROW) {
      // Only the snippet is copied, while the command reads all four columns into JSON.
      snippets.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
    }
    sqlite3_reset(query);
    benchmark::DoNotOptimize(snippets.data());
  }
  sqlite3_finalize(query);
  state.SetLabel(text);
}

// Every add commits by itself, so the rate is bound by the disk: wall time.
BENCHMARK(BM_AddMessage_Dispatcher)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddMessage_RawSqlite)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Several iterations each: the first listing also pays for growing the heap.
BENCHMARK(BM_GetAllMessages_Transport)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAllMessages_RawSqlite)->MinTime(2.0)->Unit(benchmark::kMillisecond);
// One run for each index of kQueries, 0 to 3. A query added there needs a wider range here and
// below, since main pairs runs by the size of the array.
BENCHMARK(BM_Search_Dispatcher)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search_RawSqlite)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvale::testing

int main(int argc, char** argv) {
  using quorvale::testing::RatioReporter;
  // Takes the library's own flags out of argv, so whatever is left for the next check is an
  // unknown argument and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::vector<RatioReporter::Pair> pairs = {{"BM_AddMessage_Dispatcher", "BM_AddMessage_RawSqlite"},
                                            {"BM_GetAllMessages_Transport", "BM_GetAllMessages_RawSqlite"}};
  for (size_t query = 0; query < std::size(quorvale::testing::kQueries); ++query) {
    // The library appends the argument to the name of a run, so query 2 pairs
    // "BM_Search_Dispatcher/2" with "BM_Search_RawSqlite/2".
    std::string arg = "/" + std::to_string(query);
    pairs.push_back({"BM_Search_Dispatcher" + arg, "BM_Search_RawSqlite" + arg});
  }
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
