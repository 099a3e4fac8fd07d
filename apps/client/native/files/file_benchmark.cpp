// Figures for the file commands through the dispatcher: chunked reads as
// the transfer code issues them (64 KiB, Base64 included) and whole-file
// saves (argument decoding from a JSON byte array, write, flush, rename).
// Peak memory is reported because a save holds the whole file.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "files/file_test_support.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTransferChunk = 65'536;
constexpr size_t kReadFileSize = 32 * 1024 * 1024;

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_ReadFileChunk(benchmark::State& state) {
  TempDir dir;
  fs::path file = dir.path() / "big.bin";
  write_file(file, std::string(kReadFileSize, 'q'));
  FileCommandHost host;
  std::uint64_t offset = 0;
  for (auto _ : state) {
    Json text = host.ok("read_file_chunk", {{"path", file.string()}, {"offset", offset}, {"length", kTransferChunk}});
    benchmark::DoNotOptimize(text);
    offset = (offset + kTransferChunk) % kReadFileSize;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransferChunk));
}
BENCHMARK(BM_ReadFileChunk);

void BM_SaveFile(benchmark::State& state) {
  TestHome home;
  fs::create_directories(home.desktop());
  FileCommandHost host;
  auto size = static_cast<size_t>(state.range(0));
  Json args = {{"path", (home.desktop() / "received.bin").string()}, {"data", std::vector<uint8_t>(size, 0x5a)}};
  for (auto _ : state) host.ok("save_file", args);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_SaveFile)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvale::testing

BENCHMARK_MAIN();
