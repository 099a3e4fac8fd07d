// Global search time over 50,000 and 500,000 indexed messages: each search
// as the page sends it (a request line through the command table to the
// answer text) against the same FTS query on the raw connection to the same
// file, in the same run. Prints the median and the 99th percentile of single
// searches; the ratio table compares the means.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/line_transport.hpp"
#include "db/benchmark_fill.hpp"
#include "db/benchmark_ratio.hpp"
#include "testing/test_host.hpp"

namespace quorvale::testing {
namespace {

const int kSizes[] = {50'000, 500'000};
// Common word, rare word, two words, prefix: what people type.
const char* const kQueries[] = {"w3", "w2500", "w1 w2", "w12*"};
constexpr int kLimit = 20;
constexpr int kSearches = 300;

constexpr const char* kSearchSql =
    "SELECT message_id, snippet(message_fts, 1, '<mark>', '</mark>', '...', 32), sender_name, timestamp "
    "FROM message_fts WHERE message_fts MATCH ?1 ORDER BY rank LIMIT ?2";

// One store per size, filled on first use; their directories go at exit.
TestHost& store(int size) {
  static std::map<int, std::unique_ptr<TestHost>> stores;
  auto& host = stores[size];
  if (!host) {
    host = std::make_unique<TestHost>();
    fill_index(*host, size);
  }
  return *host;
}

// Times each pass of the loop on its own and reports the median and p99.
class Samples {
 public:
  explicit Samples(benchmark::State& state) : state_(state) { times_.reserve(kSearches); }
  template <class Search>
  void run(Search search) {
    for (auto _ : state_) {
      auto start = std::chrono::steady_clock::now();
      if (!search()) return;
      times_.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  ~Samples() {
    if (times_.empty()) return;
    std::sort(times_.begin(), times_.end());
    state_.counters["median_us"] = times_[times_.size() / 2];
    state_.counters["p99_us"] = times_[std::min(times_.size() - 1, times_.size() * 99 / 100)];
  }

 private:
  benchmark::State& state_;
  std::vector<double> times_;
};

void BM_GlobalSearch_Bridge(benchmark::State& state) {
  TestHost& host = store(kSizes[state.range(0)]);
  const char* query = kQueries[state.range(1)];
  const std::string request = std::string(R"({"id":1,"cmd":"db_search_messages","args":{"query":")") + query +
                              R"(","limit":)" + std::to_string(kLimit) + "}}";
  Samples samples(state);
  samples.run([&] {
    std::string answer = answer_line(host.table(), host.state(), request);
    if (answer.rfind(R"({"id":1,"ok":)", 0) == 0) return true;
    state.SkipWithError(answer.substr(0, 200).c_str());
    return false;
  });
  state.SetLabel(std::to_string(kSizes[state.range(0)]) + " indexed, " + query);
}

void BM_GlobalSearch_RawSqlite(benchmark::State& state) {
  TestHost& host = store(kSizes[state.range(0)]);
  const char* text = kQueries[state.range(1)];
  auto db = host.db().lock();
  sqlite3* raw = (*db)->handle();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, kSearchSql, -1, &query, nullptr);
  {
    Samples samples(state);
    samples.run([&] {
      sqlite3_bind_text(query, 1, text, -1, SQLITE_STATIC);
      sqlite3_bind_int64(query, 2, kLimit);
      std::vector<std::string> snippets;
      while (sqlite3_step(query) == SQLITE_ROW) {
        snippets.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
      }
      sqlite3_reset(query);
      benchmark::DoNotOptimize(snippets.data());
      return true;
    });
  }
  sqlite3_finalize(query);
  state.SetLabel(std::to_string(kSizes[state.range(0)]) + " indexed, " + text);
}

void sizes_and_queries(benchmark::internal::Benchmark* benchmark) {
  for (int size = 0; size < static_cast<int>(std::size(kSizes)); ++size) {
    for (int query = 0; query < static_cast<int>(std::size(kQueries)); ++query) benchmark->Args({size, query});
  }
  benchmark->Iterations(kSearches)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_GlobalSearch_Bridge)->Apply(sizes_and_queries);
BENCHMARK(BM_GlobalSearch_RawSqlite)->Apply(sizes_and_queries);

}  // namespace
}  // namespace quorvale::testing

int main(int argc, char** argv) {
  using namespace quorvale::testing;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::vector<RatioReporter::Pair> pairs;
  for (int size = 0; size < static_cast<int>(std::size(kSizes)); ++size) {
    for (int query = 0; query < static_cast<int>(std::size(kQueries)); ++query) {
      std::string args = "/" + std::to_string(size) + "/" + std::to_string(query);
      pairs.push_back({"BM_GlobalSearch_Bridge" + args, "BM_GlobalSearch_RawSqlite" + args});
    }
  }
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
