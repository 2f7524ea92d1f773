// Per-call overhead of the command runner against a bare posix_spawn +
// waitpid of the same program, in the same run.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "core/exec.hpp"

extern char** environ;

namespace {

void BM_Baseline_posix_spawn(benchmark::State& state) {
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, prog, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_Baseline_posix_spawn)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Exec_run(benchmark::State& state) {
  for (auto _ : state) {
    auto r = core::exec::run("/bin/true", {}, std::chrono::seconds(30));
    if (!r || r->code != 0) {
      state.SkipWithError("run failed");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Exec_run)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Exec_run_streaming(benchmark::State& state) {
  for (auto _ : state) {
    auto r = core::exec::run_streaming("/bin/true", {}, {}, {}, {}, false);
    if (!r || r->code != 0) {
      state.SkipWithError("run_streaming failed");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Exec_run_streaming)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps the per-call real time of each benchmark for the summary line.
class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> per_call_us;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        per_call_us[r.benchmark_name()] = r.real_accumulated_time * 1e6 / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto base = reporter.per_call_us.find("BM_Baseline_posix_spawn/real_time");
  if (base == reporter.per_call_us.end() || base->second <= 0) return 0;
  std::printf("\n%-36s %12s %8s\n", "per call (/bin/true)", "us", "ratio");
  for (auto& [name, us] : reporter.per_call_us)
    std::printf("%-36s %12.1f %7.2fx\n", name.c_str(), us, us / base->second);
  benchmark::Shutdown();
  return 0;
}
