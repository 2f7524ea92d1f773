// software::installed_package_names (dpkg-query through the command runner,
// then the installed-status filter) beside a bare
//   dpkg-query -W >/dev/null
// in the same run. The goal: within 1.2x.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support.hpp"

#include "modules/software/packages.hpp"

// Passed to posix_spawn below as the child's environment.
extern char** environ;

namespace {

// Succeeds only on a normal exit with code 0, so a failing query cannot pass for a fast one.
bool run_dpkg_query() {
  const char* argv[] = {"dpkg-query", "-W", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Only standard output is discarded; messages on standard error still reach the terminal.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawn does not search PATH, hence the absolute path; argv[0] is just the name the
  // program sees.
  int rc = posix_spawn(&pid, "/usr/bin/dpkg-query", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_DpkgQuery(benchmark::State& state) {
  for (auto _ : state)
    if (!run_dpkg_query()) state.SkipWithError("dpkg-query failed");
}

void BM_InstalledPackageNames(benchmark::State& state) {
  // Declared outside the loop to survive it: the count of the last iteration becomes the
  // "packages" counter, which shows how long a list the time belongs to.
  size_t n = 0;
  for (auto _ : state) {
    auto names = software::installed_package_names(core::host());
    n = names.size();
    benchmark::DoNotOptimize(names);
  }
  state.counters["packages"] = static_cast<double>(n);
}


}  // namespace

int main(int argc, char** argv) {
  // Both run for at least three seconds of wall time, so time spent waiting for dpkg-query counts
  // on either side.
  for (auto [name, fn] : {std::pair{"BM_DpkgQuery", &BM_DpkgQuery}, {"BM_InstalledPackageNames", &BM_InstalledPackageNames}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\ninstalled_package_names / dpkg-query -W: %.2fx\n",
              reporter.ratio("BM_InstalledPackageNames", "BM_DpkgQuery"));
  benchmark::Shutdown();
  return 0;
}
