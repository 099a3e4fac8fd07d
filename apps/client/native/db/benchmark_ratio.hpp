#pragma once

// A console reporter that, after the usual table, prints how many times
// slower each measured benchmark was than its baseline from the same run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvale::testing {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string measured;
    std::string baseline;
  };
  // Colours only on a terminal, as the library's own console output does.
  explicit RatioReporter(std::vector<Pair> pairs)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      auto& [seconds, count] = seconds_[short_name(run)];
      seconds += measured_time(run) / benchmark::GetTimeUnitMultiplier(run.time_unit);
      ++count;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& pair : pairs_) {
      auto measured = seconds_.find(pair.measured), baseline = seconds_.find(pair.baseline);
      if (measured == seconds_.end() || baseline == seconds_.end()) continue;
      double ours = mean(measured->second), raw = mean(baseline->second);
      std::printf("%s: %.3f ms against %.3f ms for %s, %.2fx\n", pair.measured.c_str(), ours * 1e3, raw * 1e3,
                  pair.baseline.c_str(), ours / raw);
    }
  }

 private:
  // "BM_Search_Dispatcher/2": the function and its arguments, without the
  // repetition and timing suffixes.
  static std::string short_name(const Run& run) {
    benchmark::BenchmarkName name;
    name.function_name = run.run_name.function_name;
    name.args = run.run_name.args;
    return name.str();
  }
  // Wall time for benchmarks that ask for it (those waiting on the disk),
  // otherwise processor time, which other work on a busy machine disturbs
  // less.
  static double measured_time(const Run& run) {
    return run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
  }
  static double mean(const std::pair<double, int>& total) { return total.first / total.second; }

  std::vector<Pair> pairs_;
  // Summed measured time in seconds and the number of repetitions, per benchmark.
  std::map<std::string, std::pair<double, int>> seconds_;
};

}  // namespace quorvale::testing
