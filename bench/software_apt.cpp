// "software.apt" (dpkg-query, apt-mark and the dpkg info folder read side by
// side, then the rows built) beside its two tools run bare in the same run:
//   dpkg-query -W -f=<the package-list format> >/dev/null
//   apt-mark showmanual >/dev/null
// The goal: within 1.2x of the slower tool alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "modules/software/apt.hpp"

extern char** environ;

namespace {

bool run_bare(const char* path, std::vector<std::string> args) { return zorq_bench::run_quiet(std::move(args), path) == 0; }

void BM_DpkgQueryList(benchmark::State& state) {
  for (auto _ : state)
    if (!run_bare("/usr/bin/dpkg-query", {"dpkg-query", "-W", std::string(software::kAptListFormat)}))
      state.SkipWithError("dpkg-query failed");
}

void BM_AptMarkShowmanual(benchmark::State& state) {
  for (auto _ : state)
    if (!run_bare("/usr/bin/apt-mark", {"apt-mark", "showmanual"})) state.SkipWithError("apt-mark failed");
}

void BM_SoftwareApt(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    auto reply = software::apt_installed(core::host());
    n = reply.value["data"].size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["packages"] = static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  for (auto [name, fn] : {std::pair{"BM_DpkgQueryList", &BM_DpkgQueryList},
                          {"BM_AptMarkShowmanual", &BM_AptMarkShowmanual},
                          {"BM_SoftwareApt", &BM_SoftwareApt}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* slowest = reporter.ms("BM_DpkgQueryList") >= reporter.ms("BM_AptMarkShowmanual")
                            ? "BM_DpkgQueryList"
                            : "BM_AptMarkShowmanual";
  std::printf("\nsoftware.apt / slowest tool alone (%s): %.2fx\n", slowest + 3,
              reporter.ratio("BM_SoftwareApt", slowest));
  benchmark::Shutdown();
  return 0;
}
