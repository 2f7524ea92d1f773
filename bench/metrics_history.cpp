// "metrics.history" over a full minute log (the current file and six
// rotated ones, about 2 MB each) beside a plain read of the same files and a
// read that parses every line into a JSON value, in one run.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/time.hpp"
#include "modules/metrics/live.hpp"
#include "modules/metrics/minute_reader.hpp"

namespace fs = std::filesystem;

namespace {

struct Log {
  fs::path root;
  core::store::JsonlStore store;
  int64_t now = core::util::now_ms_system();
  size_t lines = 0;
  Log() {
    char tmpl[] = "/tmp/zorq-bench-history-XXXXXX";
    root = ::mkdtemp(tmpl);
    store = core::store::JsonlStore::make(root, "minute", 2'000'000, 6);
    // Newest file first, each filled to its 2 MB with one line a minute.
    int64_t ts = now;
    for (uint64_t n = 0; n <= store.keep; ++n) {
      std::string text;
      std::vector<std::string> file;
      size_t bytes = 0;
      while (bytes < 2'000'000) {
        nlohmann::json line = {{"bat", nullptr}, {"bat_w", nullptr}, {"cpu", 12.34 + ts % 7}, {"cpu_max", 55.5},
                               {"freq", 2400.0}, {"gpu", 3.0}, {"load1", 0.87}, {"mem", 8123456789.12},
                               {"mem_total", 16'000'000'000}, {"psi_io", 0.12}, {"psi_mem", 0.0},
                               {"rd", 10240.5}, {"rx", 3000.25}, {"swap", 1048576.0}, {"temp", 47.25},
                               {"temp_max", 51.0}, {"ts", ts}, {"tx", 1200.75}, {"wr", 20480.0}};
        file.push_back(line.dump() + "\n");
        bytes += file.back().size();
        ts -= 60'000;
      }
      for (auto it = file.rbegin(); it != file.rend(); ++it) text += *it;
      lines += file.size();
      std::ofstream(n == 0 ? store.path : store.rotated_path(n)) << text;
    }
  }
  ~Log() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Log& log() {
  static Log l;
  return l;
}

void BM_History30d(benchmark::State& state) {
  auto& l = log();
  metrics::Monitor m;
  size_t points = 0;
  for (auto _ : state) {
    auto h = metrics::history_at("30d", l.now, m, l.store);
    points = h["points"].size();
    benchmark::DoNotOptimize(h);
  }
  state.counters["lines"] = static_cast<double>(l.lines);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_History30d)->Unit(benchmark::kMillisecond);

// The reader alone, without thinning and the reply.
void BM_StreamingRead(benchmark::State& state) {
  auto& l = log();
  for (auto _ : state) benchmark::DoNotOptimize(metrics::read_minute_lines(l.store, 50'000, l.now - 2'592'000'000, 1439));
}
BENCHMARK(BM_StreamingRead)->Unit(benchmark::kMillisecond);

// Floor: the seven files read whole, nothing parsed.
void BM_PlainRead(benchmark::State& state) {
  auto& l = log();
  for (auto _ : state)
    for (uint64_t n = 0; n <= l.store.keep; ++n)
      benchmark::DoNotOptimize(core::util::read_file(n == 0 ? l.store.path : l.store.rotated_path(n)));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Peer: the newest 50,000 lines, each parsed into a JSON value.
void BM_DomParsePerLine(benchmark::State& state) {
  auto& l = log();
  for (auto _ : state) benchmark::DoNotOptimize(l.store.read_recent(50'000));
}
BENCHMARK(BM_DomParsePerLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
