// "logs.issues" beside the same work done piece by piece: its three
// journalctl line counts and its four source readers called alone; then
// "logs.report" and "logs.recommendations", which build on it, beside it.
// Meant to run in a journal of 50,000 entries (bench/logs_issues.sh).
#include <cstdio>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"
#include "modules/logs/crashes.hpp"
#include "features/diagnostics/issues.hpp"
#include "features/diagnostics/report.hpp"
#include "modules/services/health.hpp"
#include "modules/software/repair.hpp"
#include "modules/storage/errors.hpp"

namespace {

// The yardstick for BM_Issues: the readers and counts run one after another on this thread, with
// each result dropped. A source added to or taken from diagnostics::issues() has to change here
// too, or the ratio compares unequal work.
void BM_SourcesAlone(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(services::failed(core::host()));
    benchmark::DoNotOptimize(diagnostics::journal_line_count(core::host(), diagnostics::boot_error_args()));
    benchmark::DoNotOptimize(storage::errors(core::host()));
    benchmark::DoNotOptimize(diagnostics::journal_line_count(core::host(), diagnostics::hardware_warning_args()));
    benchmark::DoNotOptimize(diagnostics::journal_line_count(core::host(), diagnostics::network_warning_args()));
    benchmark::DoNotOptimize(software::failed_installs(core::host()));
    benchmark::DoNotOptimize(logs::crashes(core::host()));
  }
}
// The macro registers the benchmark before main starts, so main only has to run what is
// registered. Without UseRealTime the three-second minimum is measured in this thread's CPU time;
// waiting for child processes does not count towards it, and a run can last much longer.
BENCHMARK(BM_SourcesAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Issues(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(diagnostics::issues(core::host()));
}
BENCHMARK(BM_Issues)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Report(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(diagnostics::report(core::host()));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Recommendations(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(diagnostics::recommendations(core::host()));
}
BENCHMARK(BM_Recommendations)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings t;
  benchmark::RunSpecifiedBenchmarks(&t);
  // One more call outside the timing, made to print how many issues this journal gives, since the
  // ratios depend on what there was to find.
  auto issues = diagnostics::issues(core::host());
  std::printf("issues found: %zu\n", issues.value["data"]["issues"].size());
  // The bounds are printed beside the ratios for the reader; the exit code is 0 whatever the
  // figures.
  std::printf("logs.issues / sources alone:   %.2fx (bound 1.2x)\n", t.ratio("BM_Issues", "BM_SourcesAlone"));
  // The report and the recommendations are set against BM_Issues, not the bare sources, so these
  // two ratios show only what each adds on top.
  std::printf("logs.report / logs.issues:     %.2fx (bound 1.3x)\n", t.ratio("BM_Report", "BM_Issues"));
  std::printf("logs.recommendations / issues: %.2fx (bound 1.3x)\n", t.ratio("BM_Recommendations", "BM_Issues"));
  return 0;
}
