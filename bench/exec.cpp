// Per-call overhead of the command runner against a bare posix_spawn +
// waitpid of the same program, in the same run.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "support.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto base = reporter.per_call.find("BM_Baseline_posix_spawn");
  if (base == reporter.per_call.end() || base->second.real_ms <= 0) return 0;
  // Wall time includes the kernel's process start; CPU time is what the
  // calling process itself spends per call.
  std::printf("\n%-26s %12s %7s %12s %7s\n", "per call (/bin/true)", "wall us", "ratio",
              "caller cpu us", "ratio");
  for (auto& [name, f] : reporter.per_call)
    std::printf("%-26s %12.1f %6.2fx %12.1f %6.2fx\n", name.c_str(), f.real_ms * 1e3,
                f.real_ms / base->second.real_ms, f.cpu_ms * 1e3, f.cpu_ms / base->second.cpu_ms);
  benchmark::Shutdown();
  return 0;
}
