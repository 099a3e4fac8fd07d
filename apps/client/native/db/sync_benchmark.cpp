// Figures for the replication change feed over a 50,000-message history:
// writing it with and without change tracking, converting the table,
// listing every change at once and in data-channel sized pages, listing
// only the newest, and merging 10,000 changes beside as many plain inserts
// without replication.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "db/benchmark_fill.hpp"
#include "host/startup.hpp"
#include "testing/test_host.hpp"

namespace quorvale::testing {
namespace {

constexpr int kHistory = 50'000;
constexpr int kChangesToApply = 10'000;
constexpr int kColumnsPerMessage = 13;  // the row's existence and twelve columns

Json payload(std::int64_t n) {
  return {{"id", message_id(n)},
          {"senderPeerId", std::string(64, 'a')},
          {"senderName", "Some Sender"},
          {"recipientPeerId", std::string(64, 'b')},
          {"body", std::string(2 * (28 + n % 200), 'c')},
          {"timestamp", 1700000000000 + n}};
}

// Bulk history in one transaction on the host's own connection.
void fill_history(TestHost& host, int count) {
  fill_rows(host,
            "INSERT INTO messages (id, sender_peer_id, sender_name, recipient_peer_id, body, timestamp, "
            "encrypted, delivered) VALUES (?1, ?2, 'Some Sender', ?3, ?4, ?5, 1, 2)",
            0, count, [](sqlite3_stmt* insert, std::int64_t n) {
              Json m = payload(n);
              for (int i = 1; i <= 4; ++i) {
                static const char* keys[] = {"", "id", "senderPeerId", "recipientPeerId", "body"};
                sqlite3_bind_text(insert, i, m[keys[i]].get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
              }
              sqlite3_bind_int64(insert, 5, m["timestamp"].get<std::int64_t>());
            });
}

// The history written in one transaction; argument 1 with change tracking,
// 0 without: the ratio is what tracking adds to a bulk write.
void BM_WriteHistory(benchmark::State& state) {
  const bool tracked = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<TestHost>(tracked ? TestHost::Extension::IfBuilt : TestHost::Extension::None);
    state.ResumeTiming();
    fill_history(*host, kHistory);
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
  state.SetLabel(tracked ? "tracked" : "plain");
  state.counters["messages"] = kHistory;
}

std::filesystem::path extension() {
  auto library = find_extension_library();
  if (!library) throw std::runtime_error("build the crsqlite target first");
  return *library;
}

// Load plus the one-time conversion of a history written without replication.
void BM_ConvertHistory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<TestHost>(TestHost::Extension::None);
    fill_history(*host, kHistory);
    state.ResumeTiming();
    auto db = Database::open(host->database_path(), extension());
    if (!db) state.SkipWithError(db.error().message.c_str());
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
  state.counters["messages"] = kHistory;
}

// Every later open: resuming tracking and checking for untracked writes.
void BM_ReopenConverted(benchmark::State& state) {
  TestHost host;
  fill_history(host, kHistory);
  for (auto _ : state) {
    auto db = Database::open(host.database_path(), extension());
    if (!db) state.SkipWithError(db.error().message.c_str());
  }
}

TestHost& converted_history() {
  static TestHost host;
  static bool filled = (fill_history(host, kHistory), true);
  (void)filled;
  return host;
}

void BM_ChangesSinceZero(benchmark::State& state) {
  TestHost& host = converted_history();
  size_t changes = 0, bytes = 0;
  for (auto _ : state) {
    Json all = host.ok("db_get_changes_since", {{"peerSiteId", ""}, {"sinceVersion", 0}});
    state.PauseTiming();
    changes = all.size();
    bytes = all.dump().size();  // what the bridge would carry
    state.ResumeTiming();
  }
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

// The same listing as a device receives it: pages a data channel can carry,
// each resumed after the last change of the one before, all inside the one
// version that the conversion recorded.
void BM_ChangesInPagesFromZero(benchmark::State& state) {
  TestHost& host = converted_history();
  size_t changes = 0, pages = 0;
  for (auto _ : state) {
    changes = pages = 0;
    Json args = {{"peerSiteId", ""}, {"sinceVersion", 0}, {"maxChanges", 10'000}, {"maxBytes", 250 * 1024}};
    for (bool more = true; more; ++pages) {
      Json page = host.ok("db_get_changes_page", args);
      const Json& list = page.at("changes");
      changes += list.size();
      more = page.at("more").get<bool>();
      if (!list.empty()) {
        args["sinceVersion"] = list.back().at("dbVersion");
        args["sinceSeq"] = list.back().at("seq");
      }
    }
  }
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["pages"] = static_cast<double>(pages);
}

// A device that is one transaction behind pays for that transaction only.
void BM_ChangesSinceRecent(benchmark::State& state) {
  TestHost& host = converted_history();
  host.ok("db_add_message", {{"message", payload(kHistory + 1)}});
  std::int64_t current = host.ok("db_apply_changes", {{"changes", Json::array()}}).get<std::int64_t>();
  size_t changes = 0;
  for (auto _ : state) {
    changes = host.ok("db_get_changes_since", {{"peerSiteId", ""}, {"sinceVersion", current - 1}}).size();
  }
  state.counters["changes"] = static_cast<double>(changes);
}

Json changes_to_apply() {
  TestHost source;
  for (int n = 0; n * kColumnsPerMessage < kChangesToApply; ++n) source.ok("db_add_message", {{"message", payload(n)}});
  Json all = source.ok("db_get_changes_since", {{"peerSiteId", ""}, {"sinceVersion", 0}});
  return Json(all.begin(), all.begin() + kChangesToApply);
}

void BM_ApplyChanges(benchmark::State& state) {
  static const Json changes = changes_to_apply();
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<TestHost>();
    state.ResumeTiming();
    target->ok("db_apply_changes", {{"changes", changes}});
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  state.counters["changes"] = kChangesToApply;
}

// The baseline: as many inserts, one command (and commit) each, no replication.
void BM_PlainInsertsWithoutExtension(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<TestHost>(TestHost::Extension::None);
    state.ResumeTiming();
    for (int n = 0; n < kChangesToApply; ++n) target->ok("db_add_message", {{"message", payload(n)}});
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  state.counters["inserts"] = kChangesToApply;
}

BENCHMARK(BM_WriteHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ConvertHistory)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReopenConverted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChangesSinceZero)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ChangesInPagesFromZero)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ChangesSinceRecent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyChanges)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainInsertsWithoutExtension)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvale::testing

BENCHMARK_MAIN();
